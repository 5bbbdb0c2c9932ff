// speech-dispatcher's output-module protocol: one line at a time from the
// daemon, replies with three-digit codes (2xx done, 3xx a wrong request, 4xx
// the module failed), and events (7xx) at any time except between a command
// and its reply. The codes are those the daemon's own module framework
// answers with: 302 for a settings line that is no "key=value", 303 for a key
// or value not understood, 301 for a message that cannot be spoken, 304 for
// a voice list with nothing in it, 305 for a character, key or sound icon of
// more than one line, 300 for anything else.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device_text.h"
#include "settings_mapping.h"
#include "speaker.h"

namespace nivora::speechd {

// The daemon's lines out: replies, and events that wait while a command is
// being answered.
class Output final : public EventSink {
public:
    // `write` sends text, whole lines, to the daemon.
    explicit Output(std::function<void(const std::string&)> write) : write_(std::move(write)) {}

    void BeginCommand();
    void Reply(const std::string& line);
    // Ends the command; the events held back meanwhile go out now.
    void EndCommand();
    void Event(const std::vector<std::string>& lines) override;
    // After the last reply (210 OK QUIT): nothing more goes out, events held
    // back or still to come included.
    void Close();

private:
    std::mutex mutex_;
    std::function<void(const std::string&)> write_;
    bool inCommand_ = false;
    bool closed_ = false;
    std::string heldEvents_;
};

enum class MessageKind { kText, kCharacter, kKey, kSoundIcon };

struct InitOutcome {
    bool ok = false;
    std::vector<std::string> lines;  // what was opened, or why not and what follows
};

// A voice as LIST VOICES names it.
struct VoiceListing {
    std::string name;
    std::string language;  // a language tag: "en"
    std::string variant;   // "none" when the voice has none
};

// What the protocol asks of the module.
class ModuleActions {
public:
    virtual ~ModuleActions() = default;
    // Called once, for the first INIT; a later INIT is no command.
    virtual InitOutcome Init() = 0;
    virtual std::vector<VoiceListing> Voices() = 0;
    // False when the message cannot be taken (the module is not initialised).
    virtual bool Speak(MessageKind kind, std::string text, const SpeechSettings& settings) = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Quit() = 0;
};

// The message's text as device text and marks: a SPEAK's SSML, or the one
// character, key or sound icon of the others, said by name where needed;
// spelled, with punctuation named and capitals marked as `speech` asks.
std::vector<SpokenItem> SpokenItemsOfMessage(MessageKind kind, const std::string& text,
                                             const SpeechSettings& speech);

// Longest message the module takes, and so longest line: past it the message
// is refused (301) and its text dropped as it comes, so that memory stays
// bounded whatever the daemon sends. A whole book fits.
constexpr std::size_t kMaxMessageBytes = std::size_t{16} << 20;

// Cuts the bytes from the daemon into lines, in time linear in their number,
// holding at most kMaxMessageBytes of a line: the rest of a longer line is
// dropped, and the line is handed on as overlong once its end comes.
class LineReader {
public:
    // `line` is called with each line, without its line end.
    explicit LineReader(std::function<bool(const std::string& line, bool overlong)> line)
        : line_(std::move(line)) {}

    // Takes the next bytes; false once `line` returned false (the module quits).
    bool Feed(const char* bytes, std::size_t count);

private:
    std::function<bool(const std::string&, bool)> line_;
    std::string pending_;
    bool overlong_ = false;
};

class ProtocolDispatcher {
public:
    ProtocolDispatcher(ModuleActions& actions, Output& output)
        : actions_(actions), output_(output) {}

    // Takes one line from the daemon, without its line end. False once QUIT
    // has been answered.
    bool HandleLine(std::string line);
    // A line longer than kMaxMessageBytes, whose text was dropped.
    bool HandleOverlongLine();
    // The daemon went away without QUIT.
    void HandleEndOfInput();

    const SpeechSettings& settings() const { return settings_; }

private:
    enum class Block { kNone, kAudio, kLogLevel, kSettings, kText };

    void StartCommand(const std::string& line);
    void ContinueBlock(const std::string& line);
    void FinishBlock();
    void FinishMessage();
    void DropMessage();
    void StartBlock(Block block, const std::string& reply);
    void Answer(const std::vector<std::string>& lines);
    void Init();
    void ListVoices(const std::string& line);
    void Debug(const std::string& line);
    void Quit();

    ModuleActions& actions_;
    Output& output_;
    SpeechSettings settings_;
    Block block_ = Block::kNone;
    const char* blockError_ = nullptr;  // the reply a settings block ends with instead
    MessageKind kind_ = MessageKind::kText;
    std::string text_;  // the message so far, its lines joined by line ends
    std::size_t textLines_ = 0;
    bool textTooLong_ = false;
    bool serverAudioAsked_ = false;
    bool initialised_ = false;
    bool quit_ = false;
};

}  // namespace nivora::speechd
