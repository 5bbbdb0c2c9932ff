// Divisions: loading and opening; INIT; the protocol's other actions; the
// device between messages (DeviceCare).
#include "nivora_module.h"

#include <unistd.h>

#include <cstdio>
#include <future>
#include <thread>

#include "regular_file.h"

namespace nivora::speechd {

namespace {

// What the library says of an Open that failed, or the least that is known.
std::string ProblemOrNot(const std::string& problem) {
    return problem.empty() ? "it would not open" : problem;
}

std::string Seconds(Milliseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(duration.count()) / 1000.0);
    return text;
}

}  // namespace

NivoraModule::NivoraModule(DaemonPlaces places, std::string moduleDirectory, Output& output,
                           ModuleLog& log)
    : places_(std::move(places)),
      moduleDirectory_(std::move(moduleDirectory)),
      output_(output),
      log_(log) {}

// ---- loading and opening -----------------------------------------------------------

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

// Called under the driver lock. It reads only the configuration, so that an
// Open still stuck after INIT gave up on it changes nothing of the module.
NivoraModule::Opening NivoraModule::OpenDevice(Driver& driver) {
    Opening opening;
    if (!driver.Open(config_.port)) {
        opening.problem = ProblemOrNot(driver.OpenProblem());
        return opening;
    }
    // The settings file overrides the defaults that Open has just restored.
    if (!config_.settingsPath.empty()) driver.ReadSettings(config_.settingsPath);
    opening.opened = true;
    opening.catalogue = ReadCatalogue(driver);
    return opening;
}

VoiceCatalogue NivoraModule::Catalogue() const {
    std::lock_guard<std::mutex> hold(catalogueMutex_);
    return catalogue_;
}

// ---- INIT ------------------------------------------------------------------------------

// INIT's answer: `lines` (logged as problems first unless `ok`), then the
// set-up's `notes`, logged as they were found.
InitOutcome NivoraModule::Answer(bool ok, std::vector<std::string> lines,
                                 const std::vector<std::string>& notes) {
    if (!ok) {
        for (const std::string& line : lines) log_.Problem(line);
    }
    lines.insert(lines.end(), notes.begin(), notes.end());
    return {ok, lines};
}

void NivoraModule::StartSpeaking() {
    SpeakerTimings timings;
    timings.pollInterval = Milliseconds(config_.pollIntervalMs);
    DeviceCare& care = *this;
    speaker_ = std::make_unique<Speaker>(*lock_, output_, timings, care);
}

// Reads the configuration, loads the library, opens the device within
// kInitPatience and starts the speaking loop; a port that will not open
// fails INIT only when the daemon has another module to speak with.
InitOutcome NivoraModule::Init() {
    config_ = ReadModuleConfigFile(places_.configPath);
    // What is wrong with the configuration goes in the reply too, where the
    // daemon's log shows it beside the module's.
    std::vector<std::string> notes;
    const auto note = [&](const std::string& line) {
        log_.Problem(line);
        notes.push_back(line);
    };
    std::string whyNot;
    if (config_.logPath.empty()) {
        log_.DropHeldLines();
    } else if (!log_.OpenFile(config_.logPath, &whyNot)) {
        log_.DropHeldLines();
        note("cannot write the log " + config_.logPath + " (" + whyNot + ")");
    }
    for (const std::string& warning : config_.warnings) note(places_.configPath + ": " + warning);
    // The driver reads only a regular file, and the defaults otherwise; the
    // module says why the file named changes nothing.
    whyNot = config_.settingsPath.empty() ? "" : WhyNotARegularFile(config_.settingsPath);
    if (!whyNot.empty()) {
        note("NivoraSettings " + config_.settingsPath + " " + whyNot +
             ": the driver keeps its own settings");
    }

    std::string error;
    if (!LoadLibrary(&error)) return Answer(false, {error}, notes);
    lock_ = std::make_unique<DriverLock>(*connection_);

    // Open may block for long on a device that does not answer; the daemon
    // is told so in bounded time and can use another module. The thread
    // keeps what it reads to itself until it hands it over: once INIT has
    // given up waiting, nothing it does later reaches the module.
    auto opening = std::make_shared<std::promise<Opening>>();
    std::future<Opening> result = opening->get_future();
    std::thread([this, opening] {
        opening->set_value(lock_->With([this](Driver& driver) { return OpenDevice(driver); }));
    }).detach();
    if (result.wait_for(kInitPatience) != std::future_status::ready) {
        quitCleanly_ = false;
        return Answer(false, {"the device on " + config_.port + " does not answer"}, notes);
    }
    Opening opened = result.get();
    if (opened.opened) {
        const std::size_t voices = opened.catalogue.voices.size();
        catalogue_ = std::move(opened.catalogue);
        portOpen_ = true;
        StartSpeaking();
        return Answer(true, {"nivora: " + std::to_string(voices) + " voices on " + config_.port},
                      notes);
    }

    const std::string cannot = "cannot open the port " + config_.port + ": " + opened.problem;
    const std::string other = AnotherModuleOfTheDaemon(places_);
    if (!other.empty()) {
        // The daemon drops this module and speaks what was asked of it with
        // another, until a reload starts every module anew.
        return Answer(false,
                      {cannot, "until it opens, the daemon speaks with its other modules (" +
                                   other + "); then have it load its modules again: kill -HUP " +
                                   std::to_string(getppid())},
                      notes);
    }
    // The daemon would stop for want of any module: this one stays, and
    // tries the port again before each message.
    const std::vector<std::string> lines = {
        cannot,
        "no other module of the daemon would speak: each message tries the port again, "
        "and ends at once while it will not open"};
    for (const std::string& line : lines) log_.Problem(line);
    problemLogged_ = opened.problem;
    StartSpeaking();
    return Answer(true, lines, notes);
}

// ---- the protocol's other actions --------------------------------------------------

// The device has no variants of its voices; none is known before its port
// has been open once.
std::vector<VoiceListing> NivoraModule::Voices() {
    const VoiceCatalogue catalogue = Catalogue();
    std::vector<VoiceListing> voices;
    for (const std::string& name : catalogue.voices) {
        voices.push_back({name, catalogue.language, "none"});
    }
    return voices;
}

// The text is cut into pieces on the speaking loop's preparer, so that the
// daemon's next command (a STOP) is read at once however long the text; its
// settings are mapped there too, once the device is known to be there, with
// what its opening read.
bool NivoraModule::Speak(MessageKind kind, std::string text, const SpeechSettings& settings) {
    if (!speaker_) return false;
    NoteLanguage(settings.language);
    speaker_->Speak([this, kind, text = std::move(text), settings] {
        return Message{PlanPieces(SpokenItemsOfMessage(kind, text, settings)),
                       MapSettings(settings, Catalogue())};
    });
    return true;
}

// Text in another language goes to the device as it is: the device has no
// rules but its own.
void NivoraModule::NoteLanguage(const std::string& language) {
    const std::string own = Catalogue().language;
    if (own.empty()) return;  // not known before the port was open
    if (language.empty() || SameLanguage(language, own)) {
        languageNoted_.clear();
    } else if (language != languageNoted_) {
        languageNoted_ = language;
        log_.Problem("text in " + language + " is read as the device reads " + own +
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

// ---- the device between messages -------------------------------------------------

// The port is opened again when it was not open, went away, or a mark never
// came; the reason it will not is logged each time it changes.
DeviceCare::Readiness NivoraModule::BeforeMessage(Driver& driver, bool reopen) {
    if (portOpen_ && !reopen && driver.Line() != LineStatus::kLost) return Readiness::kReady;
    driver.Close();
    Opening opened = OpenDevice(driver);
    portOpen_ = opened.opened;
    if (!opened.opened) {
        if (opened.problem != problemLogged_) {
            log_.Problem("cannot open the port " + config_.port + ": " + opened.problem +
                         "; messages end at once until it opens");
            problemLogged_ = opened.problem;
        }
        return Readiness::kAbsent;
    }
    {
        std::lock_guard<std::mutex> hold(catalogueMutex_);
        catalogue_ = std::move(opened.catalogue);
    }
    log_.Problem(problemLogged_.empty()
                     ? "the port " + config_.port + " was opened again for the next message"
                     : "the port " + config_.port + " opens now: speech goes to the synthesizer");
    problemLogged_.clear();
    return Readiness::kReopened;
}

// What is known when a message was given up: how long no mark came, and how
// the line stood then.
void NivoraModule::MarkOverdue(Driver& driver, Milliseconds waited) {
    std::string line;
    switch (driver.Line()) {
        case LineStatus::kLost:
            line = "the port " + config_.port +
                   " went away (the adapter unplugged, or the "
                   "synthesizer switched off with it); it is tried again before the next message";
            break;
        case LineStatus::kNotAnswering:
            line = "the device on " + config_.port +
                   " takes no bytes (switched off, or the "
                   "cable: CTS stays low)";
            break;
        case LineStatus::kClosed: line = "the port " + config_.port + " is not open"; break;
        case LineStatus::kAnswering:
            line = "the port " + config_.port +
                   " takes bytes but nothing comes back (switched "
                   "off, another device on the port, or the cable's receive wire)";
            break;
    }
    log_.Problem("no index mark back for " + Seconds(waited) +
                 " s: the message was ended. Is the synthesizer switched on and connected? " +
                 line);
}

}  // namespace nivora::speechd
