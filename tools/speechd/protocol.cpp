// The protocol, in four parts: the lines out (Output), what a message says
// (SpokenItemsOfMessage), the lines in (LineReader), and the dispatcher.
#include "protocol.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace nivora::speechd {

namespace {

constexpr const char* kEndOfBlock = ".";

constexpr const char* kBadSyntax = "302 ERROR BAD SYNTAX";
constexpr const char* kBadParameter = "303 ERROR INVALID PARAMETER OR VALUE";
constexpr const char* kCannotSpeak = "301 ERROR CANT SPEAK";
constexpr const char* kUnknownCommand = "300 ERR UNKNOWN COMMAND";

// The audio method by which the daemon offers to play what a module hands it
// as sound. This module hands it none: the device speaks for itself.
constexpr const char* kServerAudio = "audio_output_method=server";

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsListVoices(const std::string& line) {
    const std::vector<std::string> words = Words(line);
    return words.size() >= 2 && words.size() <= 4 && words[0] == "LIST" && words[1] == "VOICES";
}

// What the settings ask of the text.
TextOptions TextOptionsOf(const SpeechSettings& speech) {
    TextOptions options;
    options.punctuation = PunctuationLevelOf(speech.punctuationMode);
    options.spelling = speech.spellingMode == "on";
    options.capitals = CapitalsOf(speech.capitalLetters);
    return options;
}

// A settings block's line: "key=value", neither of them empty.
bool IsSettingSyntax(const std::string& line) {
    const auto equals = line.find('=');
    return equals != std::string::npos && equals > 0 && equals + 1 < line.size();
}

}  // namespace

// ---- Output ------------------------------------------------------------------------

void Output::BeginCommand() {
    std::lock_guard<std::mutex> hold(mutex_);
    inCommand_ = true;
}

void Output::Reply(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!closed_) write_(line + "\n");
}

void Output::EndCommand() {
    std::lock_guard<std::mutex> hold(mutex_);
    inCommand_ = false;
    if (!heldEvents_.empty() && !closed_) write_(heldEvents_);
    heldEvents_.clear();
}

void Output::Event(const std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (closed_) return;
    std::string text = JoinLines(lines);
    if (inCommand_) {
        heldEvents_ += text;
    } else {
        write_(text);
    }
}

void Output::Close() {
    std::lock_guard<std::mutex> hold(mutex_);
    closed_ = true;
    heldEvents_.clear();
}

// ---- messages --------------------------------------------------------------------------

std::vector<SpokenItem> SpokenItemsOfMessage(MessageKind kind, const std::string& text,
                                             const SpeechSettings& speech) {
    const TextOptions options = TextOptionsOf(speech);
    if (kind == MessageKind::kText) return SpokenItemsOfSsml(text, options);
    std::string said;
    switch (kind) {
        case MessageKind::kCharacter: said = CharacterToSay(text, options.capitals); break;
        case MessageKind::kKey: said = KeyToSay(text, options.capitals); break;
        case MessageKind::kSoundIcon: said = SoundIconToSay(text); break;
        case MessageKind::kText: break;
    }
    if (said.empty()) return {};
    return {{SpokenItem::Kind::kText, said}};
}

// ---- the lines in ------------------------------------------------------------------------

bool LineReader::Feed(const char* bytes, std::size_t count) {
    const char* const end = bytes + count;
    while (bytes < end) {
        const char* lineEnd = std::find(bytes, end, '\n');
        if (!overlong_) {
            const std::size_t room = kMaxMessageBytes - pending_.size();
            const std::size_t piece = static_cast<std::size_t>(lineEnd - bytes);
            pending_.append(bytes, std::min(piece, room));
            if (piece > room) {
                overlong_ = true;
                pending_.clear();
                pending_.shrink_to_fit();
            }
        }
        if (lineEnd == end) return true;
        const bool overlong = overlong_;
        overlong_ = false;
        std::string line;
        line.swap(pending_);
        if (!line_(line, overlong)) return false;
        bytes = lineEnd + 1;
    }
    return true;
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

bool ProtocolDispatcher::HandleOverlongLine() {
    if (quit_) return false;
    switch (block_) {
        case Block::kNone: Answer({kUnknownCommand}); break;
        case Block::kText: DropMessage(); break;
        case Block::kAudio:
        case Block::kLogLevel:
        case Block::kSettings: blockError_ = kBadSyntax; break;
    }
    return true;
}

void ProtocolDispatcher::HandleEndOfInput() {
    if (quit_) return;
    quit_ = true;
    actions_.Quit();
}

void ProtocolDispatcher::Answer(const std::vector<std::string>& lines) {
    output_.BeginCommand();
    for (const std::string& line : lines) output_.Reply(line);
    output_.EndCommand();
}

void ProtocolDispatcher::StartBlock(Block block, const std::string& reply) {
    output_.BeginCommand();
    output_.Reply(reply);
    block_ = block;
    blockError_ = nullptr;
    text_.clear();
    textLines_ = 0;
    textTooLong_ = false;
}

void ProtocolDispatcher::StartCommand(const std::string& line) {
    if (line == "INIT" && !initialised_) {
        Init();
    } else if (line == "AUDIO") {
        serverAudioAsked_ = false;
        StartBlock(Block::kAudio, "207 OK RECEIVING AUDIO SETTINGS");
    } else if (line == "LOGLEVEL") {
        StartBlock(Block::kLogLevel, "207 OK RECEIVING LOGLEVEL SETTINGS");
    } else if (line == "SET") {
        // The daemon sends every setting with each message, except a voice
        // type when a synthesis voice replaced it: a block without one means
        // none.
        settings_.voiceType.clear();
        StartBlock(Block::kSettings, "203 OK RECEIVING SETTINGS");
    } else if (line == "SPEAK" || line == "CHAR" || line == "KEY" || line == "SOUND_ICON") {
        kind_ = line == "SPEAK"  ? MessageKind::kText
                : line == "CHAR" ? MessageKind::kCharacter
                : line == "KEY"  ? MessageKind::kKey
                                 : MessageKind::kSoundIcon;
        StartBlock(Block::kText, "202 OK RECEIVING MESSAGE");
    } else if (IsListVoices(line)) {
        ListVoices(line);
    } else if (line == "STOP") {
        actions_.Stop();  // answered by the 703 event, not by a reply
    } else if (line == "PAUSE") {
        actions_.Pause();  // answered by the 704 event (or 702/703)
    } else if (line == "QUIT") {
        Quit();
    } else if (StartsWith(line, "DEBUG")) {
        Debug(line);
    } else {
        Answer({kUnknownCommand});
    }
}

void ProtocolDispatcher::Init() {
    initialised_ = true;
    output_.BeginCommand();
    const InitOutcome outcome = actions_.Init();
    // The daemon logs the lines before the last as the reason.
    const std::string code = outcome.ok ? "299" : "399";
    for (const std::string& line : outcome.lines) output_.Reply(code + "-" + line);
    output_.Reply(outcome.ok ? "299 OK LOADED SUCCESSFULLY" : "399 ERR CANT INIT MODULE");
    output_.EndCommand();
}

// "LIST VOICES [LANGUAGE [VARIANT]]": the voices of that language (and variant).
void ProtocolDispatcher::ListVoices(const std::string& line) {
    const std::vector<std::string> words = Words(line);
    const std::string language = words.size() > 2 ? words[2] : "";
    const std::string variant = words.size() > 3 ? words[3] : "";
    std::vector<std::string> lines;
    for (const VoiceListing& voice : actions_.Voices()) {
        if (!language.empty() && !LanguageMatches(language, voice.language)) continue;
        if (!variant.empty() && Lower(variant) != Lower(voice.variant)) continue;
        lines.push_back("200-" + voice.name + "\t" + voice.language + "\t" + voice.variant);
    }
    lines.push_back(lines.empty() ? "304 CANT LIST VOICES" : "200 OK VOICE LIST SENT");
    Answer(lines);
}

// "DEBUG ON FILE" or "DEBUG OFF". The module keeps its own log (NivoraLog);
// the daemon's debugging file is acknowledged and not written.
void ProtocolDispatcher::Debug(const std::string& line) {
    const std::vector<std::string> words = Words(line);
    if (words.empty() || words[0] != "DEBUG") {
        Answer({kUnknownCommand});
    } else if (words.size() == 3 && words[1] == "ON") {
        Answer({"200 OK DEBUGGING ON"});
    } else if (words.size() == 2 && words[1] == "OFF") {
        Answer({"200 OK DEBUGGING OFF"});
    } else {
        Answer({kBadSyntax});
    }
}

void ProtocolDispatcher::Quit() {
    // Whatever the module still reports while it stops goes out before the
    // answer; nothing after it.
    actions_.Quit();
    Answer({"210 OK QUIT"});
    output_.Close();
    quit_ = true;
}

void ProtocolDispatcher::ContinueBlock(const std::string& line) {
    switch (block_) {
        case Block::kSettings:
            if (!IsSettingSyntax(line)) {
                blockError_ = kBadSyntax;
            } else if (!ApplySetting(line, &settings_)) {
                blockError_ = kBadParameter;
            }
            break;
        case Block::kAudio:
            if (!IsSettingSyntax(line)) blockError_ = kBadSyntax;
            if (line == kServerAudio) serverAudioAsked_ = true;
            break;
        case Block::kLogLevel:
            if (!IsSettingSyntax(line)) blockError_ = kBadSyntax;
            break;
        case Block::kText: {
            // A text line that begins with '.' comes with the dot doubled.
            const std::size_t skip = StartsWith(line, "..") ? 1 : 0;
            ++textLines_;
            if (textTooLong_ || text_.size() + line.size() + 1 > kMaxMessageBytes) {
                DropMessage();
                break;
            }
            if (textLines_ > 1) text_ += '\n';
            text_.append(line, skip, std::string::npos);
            break;
        }
        case Block::kNone: break;
    }
}

void ProtocolDispatcher::FinishBlock() {
    const Block block = block_;
    block_ = Block::kNone;
    if (blockError_ != nullptr) {
        output_.Reply(blockError_);
        output_.EndCommand();
        return;
    }
    switch (block) {
        case Block::kAudio:
            // Refused as the framework refuses an audio method a module cannot
            // use: the daemon then gives the module its own audio settings
            // (taken and not used) and opens no sound device for it. Its
            // queue for such sound, between the module's events and the
            // client, would also pause only where the module's pause mark
            // had not yet passed it.
            if (serverAudioAsked_) {
                output_.Reply("300-the synthesizer speaks for itself; it sends no audio");
                output_.Reply("300 MODULE ERROR");
            } else {
                output_.Reply("203 OK AUDIO INITIALIZED");
            }
            break;
        case Block::kLogLevel: output_.Reply("203 OK LOGLEVEL SET"); break;
        case Block::kSettings: output_.Reply("203 OK SETTINGS RECEIVED"); break;
        case Block::kText: FinishMessage(); break;
        case Block::kNone: break;
    }
    output_.EndCommand();
}

// The message is past its bound: what came of it goes, and what comes of it
// is not kept.
void ProtocolDispatcher::DropMessage() {
    textTooLong_ = true;
    text_.clear();
    text_.shrink_to_fit();
}

void ProtocolDispatcher::FinishMessage() {
    if (textTooLong_) {
        output_.Reply("301-message longer than " + std::to_string(kMaxMessageBytes >> 20) + " MB");
        output_.Reply(kCannotSpeak);
    } else if (kind_ != MessageKind::kText && textLines_ > 1) {
        output_.Reply("305 DATA MORE THAN ONE LINE");
    } else if (text_.empty()) {
        output_.Reply(kCannotSpeak);
    } else {
        const bool taken = actions_.Speak(kind_, std::move(text_), settings_);
        output_.Reply(taken ? "200 OK SPEAKING" : kCannotSpeak);
    }
    text_.clear();
}

}  // namespace nivora::speechd
