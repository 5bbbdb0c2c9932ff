#include "nivora_module.h"

#include <future>
#include <thread>

#include "regular_file.h"

namespace nivora::speechd {

NivoraModule::NivoraModule(std::string configPath, std::string moduleDirectory, Output& output,
                           ModuleLog& log)
    : configPath_(std::move(configPath)),
      moduleDirectory_(std::move(moduleDirectory)),
      output_(output),
      log_(log) {}

bool NivoraModule::LoadLibrary(std::string* error) {
    const std::vector<std::string> candidates = config_.libraryPath.empty()
                                                    ? DefaultLibraryPaths(moduleDirectory_)
                                                    : std::vector<std::string>{config_.libraryPath};
    for (const std::string& path : candidates) {
        connection_ = DriverConnection::Load(path, error);
        if (connection_) return true;
    }
    return false;
}

// Called under the driver lock.
bool NivoraModule::OpenDevice(Driver& driver) {
    if (!driver.Open(config_.port)) return false;
    // The settings file overrides the defaults that Open has just restored.
    if (!config_.settingsPath.empty()) driver.ReadSettings(config_.settingsPath);
    return true;
}

// Reads the configuration, loads the library, opens the device within
// kInitPatience and starts the speaking loop.
InitOutcome NivoraModule::Init() {
    config_ = ReadModuleConfigFile(configPath_);
    std::string whyNot;
    if (config_.logPath.empty()) {
        log_.DropHeldLines();
    } else if (!log_.OpenFile(config_.logPath, &whyNot)) {
        log_.DropHeldLines();
        log_.Problem("cannot write the log " + config_.logPath + " (" + whyNot + ")");
    }
    for (const std::string& warning : config_.warnings) log_.Problem(configPath_ + ": " + warning);
    // The driver reads only a regular file, and the defaults otherwise; the
    // module says why the file named changes nothing.
    whyNot = config_.settingsPath.empty() ? "" : WhyNotARegularFile(config_.settingsPath);
    if (!whyNot.empty()) {
        log_.Problem("NivoraSettings " + config_.settingsPath + " " + whyNot +
                     ": the driver keeps its own settings");
    }

    std::string error;
    if (!LoadLibrary(&error)) {
        log_.Problem(error);
        return {false, error};
    }
    lock_ = std::make_unique<DriverLock>(*connection_);

    // Open may block for long on a device that does not answer; the daemon
    // is told so in bounded time and can use another module. The thread
    // keeps what it reads to itself until it hands it over: once INIT has
    // given up waiting, nothing it does later reaches the module.
    using Opened = std::optional<VoiceCatalogue>;
    auto opening = std::make_shared<std::promise<Opened>>();
    std::future<Opened> result = opening->get_future();
    std::thread([this, opening] {
        opening->set_value(lock_->With([this](Driver& driver) -> Opened {
            if (!OpenDevice(driver)) return std::nullopt;
            return ReadCatalogue(driver);
        }));
    }).detach();
    if (result.wait_for(kInitPatience) != std::future_status::ready) {
        const std::string reason = "the device on " + config_.port + " does not answer";
        log_.Problem(reason);
        quitCleanly_ = false;
        return {false, reason};
    }
    Opened catalogue = result.get();
    if (!catalogue) {
        const std::string reason = "cannot open the port " + config_.port;
        log_.Problem(reason);
        return {false, reason};
    }
    catalogue_ = std::move(*catalogue);

    SpeakerTimings timings;
    timings.pollInterval = Milliseconds(config_.pollIntervalMs);
    speaker_ = std::make_unique<Speaker>(*lock_, output_, timings, [this](Driver& driver) {
        driver.Close();
        const bool opened = OpenDevice(driver);
        log_.Problem(opened ? "the device on " + config_.port + " is open again"
                            : "the device on " + config_.port + " is still not there");
        return opened;
    });
    return {true,
            "nivora: " + std::to_string(catalogue_.voices.size()) + " voices on " + config_.port};
}

// The device has no variants of its voices.
std::vector<VoiceListing> NivoraModule::Voices() {
    std::vector<VoiceListing> voices;
    for (const std::string& name : catalogue_.voices) {
        voices.push_back({name, catalogue_.language, "none"});
    }
    return voices;
}

// The text is cut into pieces on the speaking loop's preparer, so that the
// daemon's next command (a STOP) is read at once however long the text.
bool NivoraModule::Speak(MessageKind kind, std::string text, const SpeechSettings& settings) {
    if (!speaker_) return false;
    NoteLanguage(settings.language);
    const DeviceSettings device = MapSettings(settings, catalogue_);
    speaker_->Speak([kind, text = std::move(text), settings, device] {
        return Message{PlanPieces(SpokenItemsOfMessage(kind, text, settings)), device};
    });
    return true;
}

// Text in another language goes to the device as it is: the device has no
// rules but its own.
void NivoraModule::NoteLanguage(const std::string& language) {
    if (language.empty() || SameLanguage(language, catalogue_.language)) {
        languageNoted_.clear();
    } else if (language != languageNoted_) {
        languageNoted_ = language;
        log_.Problem("text in " + language + " is read as the device reads " + catalogue_.language +
                     ": it speaks no other language");
    }
}

void NivoraModule::Stop() {
    if (speaker_) speaker_->Stop();
}

void NivoraModule::Pause() {
    if (speaker_) speaker_->Pause();
}

void NivoraModule::Quit() {
    if (speaker_ && !speaker_->Shutdown(kQuitPatience)) {
        log_.Problem("the driver is still busy; leaving without closing the device");
        quitCleanly_ = false;
        return;
    }
    if (!lock_) return;
    if (!lock_->TryWithin(kQuitPatience, [](Driver& driver) { driver.Close(); })) {
        log_.Problem("the driver is still busy; leaving without closing the device");
        quitCleanly_ = false;
    }
}

}  // namespace nivora::speechd
