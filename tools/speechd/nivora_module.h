// The module itself: the protocol's actions carried out over the driver
// library, the device named in the module's configuration file.
#pragma once

#include <memory>
#include <string>

#include "config_file.h"
#include "driver_connection.h"
#include "module_log.h"
#include "protocol.h"
#include "speaker.h"

namespace nivora::speechd {

// Longest the daemon waits for INIT when the device does not answer Open.
constexpr Milliseconds kInitPatience{15000};
// Longest QUIT waits for a driver call in progress before the module leaves.
constexpr Milliseconds kQuitPatience{1000};

class NivoraModule final : public ModuleActions {
public:
    // `configPath` is the file the daemon names; `moduleDirectory` holds the
    // module's executable, where the library is looked for first.
    NivoraModule(std::string configPath, std::string moduleDirectory, Output& output,
                 ModuleLog& log);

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
    bool LoadLibrary(std::string* error);
    bool OpenDevice(Driver& driver);
    // Logs it the first time a message in another language than the
    // device's comes after one in the device's own.
    void NoteLanguage(const std::string& language);

    const std::string configPath_;
    const std::string moduleDirectory_;
    Output& output_;
    ModuleLog& log_;
    ModuleConfig config_;
    std::unique_ptr<DriverConnection> connection_;
    std::unique_ptr<DriverLock> lock_;
    std::unique_ptr<Speaker> speaker_;
    VoiceCatalogue catalogue_;
    std::string languageNoted_;  // the other language last logged
    bool quitCleanly_ = true;
};

}  // namespace nivora::speechd
