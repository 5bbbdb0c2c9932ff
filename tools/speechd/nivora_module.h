// The module itself: the protocol's actions carried out over the driver
// library, the device named in the module's configuration file.
//
// A port that will not open at INIT: when the daemon has another module, INIT
// fails with the reason, and the daemon gives this module's speech to the
// other one until it reloads its modules (SIGHUP). When it has none (it would
// stop for want of any module), INIT succeeds with the reason, and the port
// is tried again before each message, which ends at once while it will not
// open. See tools/speechd/README.md, "When the synthesizer is not there".
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "config_file.h"
#include "daemon_modules.h"
#include "driver_connection.h"
#include "module_log.h"
#include "protocol.h"
#include "speaker.h"

namespace nivora::speechd {

// Longest the daemon waits for INIT when the device does not answer Open.
constexpr Milliseconds kInitPatience{15000};
// Longest QUIT waits for a driver call in progress before the module leaves.
constexpr Milliseconds kQuitPatience{1000};

class NivoraModule final : public ModuleActions, private DeviceCare {
public:
    // `places` says where the daemon started the module (its configuration
    // file among them); `moduleDirectory` holds the module's executable,
    // where the library is looked for first.
    NivoraModule(DaemonPlaces places, std::string moduleDirectory, Output& output, ModuleLog& log);

    InitOutcome Init() override;
    std::vector<VoiceListing> Voices() override;
    bool Speak(MessageKind kind, std::string text, const SpeechSettings& settings) override;
    void Stop() override;
    void Pause() override;
    void Quit() override;

    // After Quit: true when every thread ended and the device was closed, so
    // that the process may end in the ordinary way.
    bool QuitCleanly() const { return quitCleanly_; }

private:
    // What the thread that opens the device at INIT hands back.
    struct Opening {
        bool opened = false;
        VoiceCatalogue catalogue;
        std::string problem;  // why not, from the driver
    };

    bool LoadLibrary(std::string* error);
    // Called under the driver lock.
    Opening OpenDevice(Driver& driver);
    InitOutcome Answer(bool ok, std::vector<std::string> lines,
                       const std::vector<std::string>& notes);
    void StartSpeaking();
    // Logs it the first time a message in another language than the
    // device's comes after one in the device's own.
    void NoteLanguage(const std::string& language);
    VoiceCatalogue Catalogue() const;

    // DeviceCare, on the speaking loop's worker.
    Readiness BeforeMessage(Driver& driver, bool reopen) override;
    void MarkOverdue(Driver& driver, Milliseconds waited) override;

    const DaemonPlaces places_;
    const std::string moduleDirectory_;
    Output& output_;
    ModuleLog& log_;
    ModuleConfig config_;
    std::unique_ptr<DriverConnection> connection_;
    std::unique_ptr<DriverLock> lock_;
    mutable std::mutex catalogueMutex_;
    VoiceCatalogue catalogue_;   // empty until the port has been open once
    std::string languageNoted_;  // the other language last logged
    bool quitCleanly_ = true;
    // The worker's: whether the port is open, and why it was not at the
    // last try (logged when it changes).
    bool portOpen_ = false;
    std::string problemLogged_;
    // Last: its threads use the rest until it has stopped.
    std::unique_ptr<Speaker> speaker_;
};

}  // namespace nivora::speechd
