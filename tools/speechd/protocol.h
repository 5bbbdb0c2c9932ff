// speech-dispatcher's output-module protocol: one line at a time from the
// daemon, replies with three-digit codes (2xx done, 3xx a wrong request, 4xx
// the module failed), and events (7xx) at any time except between a command
// and its reply.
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

private:
    std::mutex mutex_;
    std::function<void(const std::string&)> write_;
    bool inCommand_ = false;
    std::string heldEvents_;
};

enum class MessageKind { kText, kCharacter, kKey, kSoundIcon };

struct InitOutcome {
    bool ok = false;
    std::string message;  // one line: what was opened, or why it could not be
};

// What the protocol asks of the module.
class ModuleActions {
public:
    virtual ~ModuleActions() = default;
    virtual InitOutcome Init() = 0;
    virtual std::vector<std::string> VoiceNames() = 0;
    // False when the message cannot be taken (the module is not initialised).
    virtual bool Speak(MessageKind kind, const std::string& text,
                       const SpeechSettings& settings) = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Quit() = 0;
};

// The message's text as device text and marks: a SPEAK's SSML, or the one
// character, key or sound icon of the others, said by name where needed.
std::vector<SpokenItem> SpokenItemsOfMessage(MessageKind kind, const std::string& text);

class ProtocolDispatcher {
public:
    ProtocolDispatcher(ModuleActions& actions, Output& output)
        : actions_(actions), output_(output) {}

    // Takes one line from the daemon, without its line end. False once QUIT
    // has been answered.
    bool HandleLine(std::string line);
    // The daemon went away without QUIT.
    void HandleEndOfInput();

    const SpeechSettings& settings() const { return settings_; }

private:
    enum class Block { kNone, kAudio, kLogLevel, kSettings, kText };

    void StartCommand(const std::string& line);
    void ContinueBlock(const std::string& line);
    void FinishBlock();
    void StartBlock(Block block, const std::string& reply);

    ModuleActions& actions_;
    Output& output_;
    SpeechSettings settings_;
    Block block_ = Block::kNone;
    MessageKind kind_ = MessageKind::kText;
    std::vector<std::string> textLines_;
    bool quit_ = false;
};

}  // namespace nivora::speechd
