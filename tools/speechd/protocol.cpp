#include "protocol.h"

namespace nivora::speechd {

namespace {

constexpr const char* kEndOfBlock = ".";

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// ---- Output ------------------------------------------------------------------------

void Output::BeginCommand() {
    std::lock_guard<std::mutex> hold(mutex_);
    inCommand_ = true;
}

void Output::Reply(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    write_(line + "\n");
}

void Output::EndCommand() {
    std::lock_guard<std::mutex> hold(mutex_);
    inCommand_ = false;
    if (!heldEvents_.empty()) write_(heldEvents_);
    heldEvents_.clear();
}

void Output::Event(const std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::string text = JoinLines(lines);
    if (inCommand_) {
        heldEvents_ += text;
    } else {
        write_(text);
    }
}

// ---- messages --------------------------------------------------------------------------

std::vector<SpokenItem> SpokenItemsOfMessage(MessageKind kind, const std::string& text) {
    if (kind == MessageKind::kText) return SpokenItemsOfSsml(text);
    std::string said;
    switch (kind) {
        case MessageKind::kCharacter: said = CharacterToSay(text); break;
        case MessageKind::kKey: said = KeyToSay(text); break;
        case MessageKind::kSoundIcon: said = SoundIconToSay(text); break;
        case MessageKind::kText: break;
    }
    if (said.empty()) return {};
    return {{SpokenItem::Kind::kText, said}};
}

// ---- the dispatcher ------------------------------------------------------------------------

bool ProtocolDispatcher::HandleLine(std::string line) {
    if (quit_) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (block_ == Block::kNone) {
        StartCommand(line);
    } else if (line == kEndOfBlock) {
        FinishBlock();
    } else {
        ContinueBlock(line);
    }
    return !quit_;
}

void ProtocolDispatcher::HandleEndOfInput() {
    if (quit_) return;
    quit_ = true;
    actions_.Quit();
}

void ProtocolDispatcher::StartBlock(Block block, const std::string& reply) {
    output_.BeginCommand();
    output_.Reply(reply);
    block_ = block;
    textLines_.clear();
}

void ProtocolDispatcher::StartCommand(const std::string& line) {
    if (line == "INIT") {
        output_.BeginCommand();
        const InitOutcome outcome = actions_.Init();
        if (outcome.ok) {
            output_.Reply("299-" + outcome.message);
            output_.Reply("299 OK LOADED SUCCESSFULLY");
        } else {
            output_.Reply("399-" + outcome.message);
            output_.Reply("399 ERR CANT INIT MODULE");
        }
        output_.EndCommand();
    } else if (line == "AUDIO") {
        StartBlock(Block::kAudio, "207 OK RECEIVING AUDIO SETTINGS");
    } else if (line == "LOGLEVEL") {
        StartBlock(Block::kLogLevel, "207 OK RECEIVING LOGLEVEL SETTINGS");
    } else if (line == "SET") {
        StartBlock(Block::kSettings, "203 OK RECEIVING SETTINGS");
    } else if (line == "SPEAK" || line == "CHAR" || line == "KEY" || line == "SOUND_ICON") {
        kind_ = line == "SPEAK"  ? MessageKind::kText
                : line == "CHAR" ? MessageKind::kCharacter
                : line == "KEY"  ? MessageKind::kKey
                                 : MessageKind::kSoundIcon;
        StartBlock(Block::kText, "202 OK RECEIVING MESSAGE");
    } else if (line == "LIST VOICES") {
        output_.BeginCommand();
        // The device speaks English only; it has no variants.
        for (const std::string& voice : actions_.VoiceNames()) {
            output_.Reply("200-" + voice + "\ten\tnone");
        }
        output_.Reply("200 OK VOICE LIST SENT");
        output_.EndCommand();
    } else if (line == "STOP") {
        actions_.Stop();  // answered by the 703 event, not by a reply
    } else if (line == "PAUSE") {
        actions_.Pause();  // answered by the 704 event (or 702/703)
    } else if (line == "QUIT") {
        output_.BeginCommand();
        actions_.Quit();
        output_.Reply("210 OK QUIT");
        output_.EndCommand();
        quit_ = true;
    } else if (StartsWith(line, "DEBUG ")) {
        output_.BeginCommand();
        output_.Reply(line == "DEBUG OFF" ? "200 OK DEBUGGING OFF" : "200 OK DEBUGGING ON");
        output_.EndCommand();
    } else {
        output_.BeginCommand();
        output_.Reply("300 ERR UNKNOWN COMMAND");
        output_.EndCommand();
    }
}

void ProtocolDispatcher::ContinueBlock(const std::string& line) {
    switch (block_) {
        case Block::kSettings: ApplySetting(line, &settings_); break;
        case Block::kText:
            // A text line that begins with '.' comes with the dot doubled.
            textLines_.push_back(StartsWith(line, "..") ? line.substr(1) : line);
            break;
        case Block::kAudio:
        case Block::kLogLevel:
        case Block::kNone: break;  // nothing here for a serial device
    }
}

void ProtocolDispatcher::FinishBlock() {
    const Block block = block_;
    block_ = Block::kNone;
    switch (block) {
        case Block::kAudio: output_.Reply("203 OK AUDIO INITIALIZED"); break;
        case Block::kLogLevel: output_.Reply("203 OK LOGLEVEL SET"); break;
        case Block::kSettings: output_.Reply("203 OK SETTINGS RECEIVED"); break;
        case Block::kText: {
            std::string text = JoinLines(textLines_);
            if (!text.empty()) text.pop_back();  // the line end after the last line
            const bool taken = actions_.Speak(kind_, text, settings_);
            output_.Reply(taken ? "200 OK SPEAKING" : "301 ERR CANT SPEAK");
            break;
        }
        case Block::kNone: break;
    }
    output_.EndCommand();
}

}  // namespace nivora::speechd
