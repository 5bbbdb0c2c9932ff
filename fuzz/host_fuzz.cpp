// A random host. The input is a sequence of slot calls, each a slot number
// (any of the 58) and its arguments, made through the object's table as a
// host makes them (tools/host_abi), on the lean fake port:
// - numbers of any size, the usual edges among them (0, 99, 65535, 2^31, -1);
// - texts that are NULL, empty, a voice or port name, bytes of the input,
//   hundreds of bytes long, or a text the driver itself handed out;
// - Open with a fault script for the port: refused, writes that fail, time
//   out or are cut short from some attempt on, CTS held low;
// - ReadSettings on no path, an empty one, a missing file, one that cannot be
//   read, a FIFO, too long a name, or a settings file of input bytes, served
//   from memory;
// - PollIndex with what the device sends: nothing, a byte, a failed read;
// - index callbacks that call back into the driver from inside a report:
//   StopSpeech, SetIndexCallback with null, Speak, Close;
// - NULL out-parameters, and slot 54, whose flags may ask to free the object.
// Every input starts from the state of a freshly loaded library. The target
// keeps a model of what the host may know (the defaults that Open restores,
// the ranges, the built-in voices, what ReadSettings was seen to store, the
// index counting) and checks after every call:
// - every answer is the documented one: getters their fields, commands
//   clamped and formatted, voice answers or their not-found values, text
//   answers terminated within their buffers, counts of at most 50, fixed
//   answers fixed, NotifyHost what the callback answered;
// - the wire stays well formed (fuzz/wire_check.h), a closed port is never
//   touched, and exactly the port that is open is open;
// - the index marks reach the callback widened as documented, once each;
// - the driver allocates nothing, and the object keeps its table.
// The sanitizers see the rest: no crash, no bad access, no free of the
// static object.
#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "driver/serial_synth_driver.h"
#include "driver/tracking_state.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/memory_file.h"
#include "fuzz/wire_check.h"
#include "host_abi.h"
#include "interface/module_entry.h"
#include "link/link.h"
#include "tests/fakes/lean_port.h"
#include "tests/support/link_view.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NIVORA_FUZZ_COUNTS_ALLOCATIONS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NIVORA_FUZZ_COUNTS_ALLOCATIONS 1
#endif
#if defined(NIVORA_FUZZ_COUNTS_ALLOCATIONS)
// The sanitizer runtime's hooks on every allocation and release (declared
// here: not every compiler ships the header that declares it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*allocated)(const volatile void* block, std::size_t size),
    void (*released)(const volatile void* block));
#endif

namespace nivora::fuzz {
namespace {

using lean::port;

// ---- what the host knows of the driver, written down here on its own ----

struct KnownVoice {
    const char* name;
    std::int32_t speed;
    std::int32_t volume;
    std::uint16_t pitch;
};
constexpr KnownVoice kVoices[] = {
    {"Paul", 6, 6, 50}, {"VADER", 6, 6, 10}, {"JIMMY", 7, 6, 60}, {"MIKE", 6, 6, 40},
    {"DAVE", 6, 6, 50}, {"Kit", 6, 6, 60},   {"RANDY", 6, 6, 15}, {"ROBERT", 6, 6, 98},
};
constexpr std::size_t kVoiceCount = sizeof kVoices / sizeof kVoices[0];
constexpr std::size_t kListEntries = 50;  // the most voices or languages a list may hold
constexpr std::size_t kTextField = 128;
constexpr std::size_t kReplySize = 200;
// The longest path a POSIX system opens: PATH_MAX less its terminator.
constexpr std::size_t kLongestPortName = 4095;
constexpr std::int32_t kOpenFails = 122;
constexpr std::uint32_t kSpeedTop = 9;
constexpr std::uint32_t kVolumeTop = 9;
constexpr std::uint16_t kPitchTop = 99;
constexpr char kSynthName[] = "Nivora-Tone";
constexpr std::int32_t kVersion = 0x03000000;
constexpr std::size_t kLetters = 26;

// The seventeen values ReadSettings may set, as the getters show them.
struct Settings {
    std::int32_t volume = 0;
    std::int32_t speed = 0;
    std::int32_t pitch = 0;
    std::uint16_t punctuation = 0;
    std::uint16_t upperCasePitchIncrement = 0;
    char voiceName[kTextField] = {};
    char language[kTextField] = {};
    std::uint16_t volumeIncrease = 0;
    std::uint16_t pitchIncrease = 0;
    std::uint16_t speedIncrease = 0;
    std::int32_t minWordsInClause = 0;
    std::int32_t maxWordsInClause = 0;
    std::int32_t maxIndexDiff = 0;
    std::uint16_t wordsCapacity = 0;
    std::uint16_t wordsForceSpeak = 0;
    std::uint16_t wordsAverageLength = 0;
    std::int32_t useInternalVoices = 0;
};

Settings OpenDefaults() {
    Settings s;
    s.volume = 6;
    s.speed = 6;
    s.pitch = 50;
    s.punctuation = 5;
    s.upperCasePitchIncrement = 40;
    std::snprintf(s.voiceName, sizeof s.voiceName, "Paul");
    std::snprintf(s.language, sizeof s.language, "English");
    s.volumeIncrease = s.pitchIncrease = s.speedIncrease = 1;
    s.minWordsInClause = 10;
    s.maxWordsInClause = 20;
    s.maxIndexDiff = 10;
    s.wordsCapacity = 100;
    s.wordsForceSpeak = 50;
    s.wordsAverageLength = 20;
    s.useInternalVoices = 1;
    return s;
}

// What ReadSettings stored, read from the object's fields.
Settings SettingsInObject() {
    const SerialSynthDriver& d = theDriver;
    Settings s;
    s.volume = d.volume;
    s.speed = d.speed;
    s.pitch = d.pitch;
    s.punctuation = d.punctuation;
    s.upperCasePitchIncrement = d.upperCasePitchIncrement;
    std::memcpy(s.voiceName, d.voiceName, sizeof s.voiceName);
    std::memcpy(s.language, d.language, sizeof s.language);
    s.volumeIncrease = d.volumeIncrease;
    s.pitchIncrease = d.pitchIncrease;
    s.speedIncrease = d.speedIncrease;
    s.minWordsInClause = d.minWordsInClause;
    s.maxWordsInClause = d.maxWordsInClause;
    s.maxIndexDiff = d.maxIndexDiff;
    s.wordsCapacity = d.wordsCapacity;
    s.wordsForceSpeak = d.wordsForceSpeak;
    s.wordsAverageLength = d.wordsAverageLength;
    s.useInternalVoices = d.useInternalVoices;
    return s;
}

bool SameNumbers(const Settings& a, const Settings& b) {
    return a.volume == b.volume && a.speed == b.speed && a.pitch == b.pitch &&
           a.punctuation == b.punctuation &&
           a.upperCasePitchIncrement == b.upperCasePitchIncrement &&
           a.volumeIncrease == b.volumeIncrease && a.pitchIncrease == b.pitchIncrease &&
           a.speedIncrease == b.speedIncrease && a.minWordsInClause == b.minWordsInClause &&
           a.maxWordsInClause == b.maxWordsInClause && a.maxIndexDiff == b.maxIndexDiff &&
           a.wordsCapacity == b.wordsCapacity && a.wordsForceSpeak == b.wordsForceSpeak &&
           a.wordsAverageLength == b.wordsAverageLength;
}

// The callbacks a host may register (see the callbacks below).
enum class CallbackKind : std::uint8_t {
    kNone,
    kRecords,
    kStopsSpeech,
    kUnregisters,
    kSpeaks,
    kCloses,
    kCount,
};

// The model: what every answer should be.
struct Model {
    Settings settings;
    bool rangesSet = false;      // InitRanges ran, by Open or by the host
    bool voicesBuilt = false;    // BuildVoiceTable ran, by Open or by the host
    bool openAttempted = false;  // Open ran (the commands sent are forgotten from then on)
    bool opened = false;         // an Open succeeded at some time (synthName set)
    bool linkOpen = false;
    CallbackKind callback = CallbackKind::kNone;
    std::uint32_t userData = 0;
    std::int32_t hostOptionA = 1;
    std::int32_t hostOptionB = 1;
    // The index counting of PollIndex.
    std::uint16_t lastIndex = 0;
    std::uint16_t indexWraps = 0;
    bool indexResetPending = false;
} model;

// ---- the host's side of the calls ----

DriverObject* object = nullptr;
const void* tableOfObject = nullptr;

void ObtainObject() {
    TTSInterface* found = nullptr;
    Require(GetTTSInterface(&found) == 0 && found != nullptr,
            "GetTTSInterface hands out the object");
    object = reinterpret_cast<DriverObject*>(found);
    tableOfObject = object->table;
}

// Allocations the driver made while the target watched. The hooks see every
// thread's, and libFuzzer starts a thread of its own while the first inputs
// run (its start allocates); the driver has no thread, so only the calling
// thread's count.
struct Allocations {
    bool watching = false;
    std::uint64_t seen = 0;
    pthread_t caller{};
} allocations;

#if defined(NIVORA_FUZZ_COUNTS_ALLOCATIONS)
void See() {
    if (allocations.watching && pthread_equal(pthread_self(), allocations.caller) != 0) {
        ++allocations.seen;
    }
}
void SeeAllocation(const volatile void*, std::size_t) { See(); }
void SeeRelease(const volatile void*) { See(); }
void WatchAllocations() {
    allocations.caller = pthread_self();
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(SeeAllocation, SeeRelease) != 0;
    static_cast<void>(installed);
}
#else
void WatchAllocations() {}
#endif

// ---- the index callbacks ----

struct Reports {
    std::uint64_t count = 0;
    std::uint32_t userData = 0;
    std::uint32_t value = 0;
} reports;

// What every callback answers, so that NotifyHost's answer can be checked.
std::int32_t CallbackAnswer(std::uint32_t userData, std::uint32_t value) {
    return static_cast<std::int32_t>(value * 31u + userData);
}

template <CallbackKind kKind>
std::int32_t Callback(std::uint32_t userData, std::uint32_t value) {
    ++reports.count;
    reports.userData = userData;
    reports.value = value;
    switch (kKind) {
        case CallbackKind::kStopsSpeech:
            Require(CallI32(object, kSlotStopSpeech) == 0, "StopSpeech answers 0");
            model.indexResetPending = true;
            break;
        case CallbackKind::kUnregisters:
            Require(CallSetIndexCallback(object, nullptr, 0) == 0, "SetIndexCallback answers 0");
            model.callback = CallbackKind::kNone;
            model.userData = 0;
            break;
        case CallbackKind::kSpeaks:
            Require(CallI32Text(object, kSlotSpeak, "and then, more words\n") == 0,
                    "Speak answers 0");
            break;
        case CallbackKind::kCloses:
            Require(CallI32(object, kSlotClose) == 0, "Close answers 0");
            model.linkOpen = false;
            break;
        case CallbackKind::kNone:
        case CallbackKind::kRecords:
        case CallbackKind::kCount: break;
    }
    return CallbackAnswer(userData, value);
}

AnyFunction CallbackOf(CallbackKind kind) {
    switch (kind) {
        case CallbackKind::kRecords:
            return reinterpret_cast<AnyFunction>(&Callback<CallbackKind::kRecords>);
        case CallbackKind::kStopsSpeech:
            return reinterpret_cast<AnyFunction>(&Callback<CallbackKind::kStopsSpeech>);
        case CallbackKind::kUnregisters:
            return reinterpret_cast<AnyFunction>(&Callback<CallbackKind::kUnregisters>);
        case CallbackKind::kSpeaks:
            return reinterpret_cast<AnyFunction>(&Callback<CallbackKind::kSpeaks>);
        case CallbackKind::kCloses:
            return reinterpret_cast<AnyFunction>(&Callback<CallbackKind::kCloses>);
        case CallbackKind::kNone:
        case CallbackKind::kCount: break;
    }
    return nullptr;
}

// ---- arguments ----

constexpr std::uint32_t kEdgeNumbers[] = {
    0,   1,      5,       9,       10,         50,         99,         100,
    123, 0xFFFF, 0x10000, 0x10005, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE,
};
constexpr std::size_t kEdgeCount = sizeof kEdgeNumbers / sizeof kEdgeNumbers[0];

// A number: one of the edges, or four bytes of the input.
std::uint32_t Number(InputReader& input) {
    const std::uint8_t pick = input.Byte();
    return pick < kEdgeCount ? kEdgeNumbers[pick] : input.Number32();
}

constexpr const char* kKnownTexts[] = {
    "Paul",
    "paul",
    "VADER",
    "jimmy",
    "MIKE",
    "dave",
    "kIT",
    "r",
    "RANDY",
    "ROBERT",
    "Paul ",
    "Pa",
    "robertx",
    "COM1",
    ":COM1",
    "COM2:9600,n,8,1",
    "\x01"
    "5s",
    "hello world. how, are you\n",
    "\x18stop",
};
constexpr std::size_t kKnownTextCount = sizeof kKnownTexts / sizeof kKnownTexts[0];

// Long enough to overrun every buffer a text meets: the packet twice over,
// the 200-byte replies, the 128- and 256-byte fields.
// Not longer: Speak costs the fuzzer in proportion to the text.
constexpr std::size_t kLongestText = 2 * kPacketCapacity + 8;
constexpr std::size_t kLongestPattern = 16;

// The text the driver handed out last (a reply, a name, a voice's name), for
// a host that passes driver storage back in.
const char* lastAnswer = nullptr;

// A text argument. The bytes live in `buffer` until the next text.
const char* Text(InputReader& input, char (&buffer)[kLongestText + 1]) {
    switch (input.Byte() % 6) {
        case 0: return nullptr;
        case 1: return "";
        case 2: return kKnownTexts[input.Byte() % kKnownTextCount];
        case 3: {
            const std::size_t taken = input.CopyBytes(buffer, input.Byte());
            buffer[taken] = '\0';
            return buffer;
        }
        case 4: {  // longer than any buffer: a pattern of the input, repeated
            const std::size_t length = 256 + input.Number16() % (kLongestText - 256);
            const std::size_t size = input.CopyBytes(buffer, 1 + input.Byte() % kLongestPattern);
            if (size == 0) return "";
            for (std::size_t filled = size; filled < length; filled *= 2) {
                std::memcpy(buffer + filled, buffer,
                            filled < length - filled ? filled : length - filled);
            }
            buffer[length] = '\0';
            return buffer;
        }
        default: return lastAnswer;
    }
}

char textBuffer[kLongestText + 1];

// ---- checks of answers ----

// A plain scan, not strnlen: the sanitizer's strnlen costs more than the
// few bytes a reply holds, and this runs after every call.
// One search of the buffer: the sanitizer checks the whole range once, not
// each byte.
bool TerminatedWithin(const char* text, std::size_t size) {
    return std::memchr(text, '\0', size) != nullptr;
}

bool StartsWithIgnoringCase(const char* name, const char* prefix) {
    for (; *prefix != '\0'; ++prefix, ++name) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
        if (lower(*prefix) != lower(*name)) return false;
    }
    return true;
}

// The built-in voice a name finds, or -1.
int FindVoice(const char* name) {
    if (name == nullptr || !model.voicesBuilt) return -1;
    for (std::size_t i = 0; i < kVoiceCount; ++i) {
        if (StartsWithIgnoringCase(kVoices[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

// A command text as the formatters make it: control-A, the number (at most
// 99, as every command clamps it) in `digits` digits at least, the letter.
// Put together by hand: snprintf under the sanitizer costs more than the
// call it checks.
void ExpectCommand(const char* answer, std::uint32_t value, int digits, char letter) {
    Require(value <= 99, "a command's value has at most two digits");
    char expected[8] = {'\x01'};
    std::size_t length = 1;
    if (digits == 2 || value >= 10) expected[length++] = static_cast<char>('0' + value / 10);
    expected[length++] = static_cast<char>('0' + value % 10);
    expected[length++] = letter;
    Require(answer == theDriver.replyBuffer, "a command answers in replyBuffer");
    Require(TerminatedWithin(answer, kReplySize), "replyBuffer is terminated within its 200 bytes");
    Require(std::strcmp(answer, expected) == 0, "the command text is clamped and formatted");
}

template <typename T>
T Clamp(T value, T low, T high) {
    T result = value > high ? high : value;
    if (value < low) result = low;
    return result;
}

void ExpectName(const char* answer, const char* expected) {
    Require(answer == nameReply, "a name answers in nameReply");
    Require(TerminatedWithin(answer, kTextField), "a name is terminated within its field");
    Require(std::strcmp(answer, expected) == 0, "the name is the field's text");
}

// ---- the slot calls ----

std::uint16_t Low16(std::uint32_t value) { return static_cast<std::uint16_t>(value & 0xFFFF); }

void DoGetter(DriverSlot slot) {
    const Settings& s = model.settings;
    const std::uint32_t top = model.rangesSet ? 1 : 0;  // the ranges are all 0 until set
    switch (slot) {
        case kSlotGetSpeed: Require(CallI32(object, slot) == s.speed, "GetSpeed"); break;
        case kSlotGetVolume: Require(CallI32(object, slot) == s.volume, "GetVolume"); break;
        case kSlotGetPitch:
            Require(CallU16(object, slot) == Low16(static_cast<std::uint32_t>(s.pitch)),
                    "GetPitch");
            break;
        case kSlotGetPunctuation:
            Require(CallU16(object, slot) == s.punctuation, "GetPunctuation");
            break;
        case kSlotGetUpperCasePitchIncrement:
            Require(CallU16(object, slot) == s.upperCasePitchIncrement,
                    "GetUpperCasePitchIncrement");
            break;
        case kSlotGetSpeedMax:
            Require(CallU32(object, slot) == kSpeedTop * top, "GetSpeedMax");
            break;
        case kSlotGetPitchMax:
            Require(CallU16(object, slot) == kPitchTop * top, "GetPitchMax");
            break;
        case kSlotGetVolumeMax:
            Require(CallU32(object, slot) == kVolumeTop * top, "GetVolumeMax");
            break;
        case kSlotGetSpeedMin:
        case kSlotGetVolumeMin:
            Require(CallU32(object, slot) == 0, "the lower bounds are 0");
            break;
        case kSlotGetPitchMin: Require(CallU16(object, slot) == 0, "GetPitchMin"); break;
        case kSlotGetSpeedIncrease:
            Require(CallU32(object, slot) == s.speedIncrease,
                    "GetSpeedIncrease, widened without sign");
            break;
        case kSlotGetPitchIncrease:
            Require(CallU16(object, slot) == s.pitchIncrease, "GetPitchIncrease");
            break;
        case kSlotGetVolumeIncrease:
            Require(CallU32(object, slot) == s.volumeIncrease,
                    "GetVolumeIncrease, widened without sign");
            break;
        case kSlotGetMinWordsInClause:
            Require(CallI32(object, slot) == s.minWordsInClause, "GetMinWordsInClause");
            break;
        case kSlotGetMaxWordsInClause:
            Require(CallI32(object, slot) == s.maxWordsInClause, "GetMaxWordsInClause");
            break;
        case kSlotGetMaxIndexDiff:
            Require(CallI32(object, slot) == s.maxIndexDiff, "GetMaxIndexDiff");
            break;
        case kSlotGetWordsForceSpeak:
            Require(CallU16(object, slot) == s.wordsForceSpeak, "GetWordsForceSpeak");
            break;
        case kSlotGetWordsAverageLength:
            Require(CallU16(object, slot) == s.wordsAverageLength, "GetWordsAverageLength");
            break;
        case kSlotGetWordsCapacity:
            Require(CallU16(object, slot) == s.wordsCapacity, "GetWordsCapacity");
            break;
        case kSlotGetAuxSetting:
            Require(CallU16(object, slot) == 0, "GetAuxSetting answers 0");
            break;
        case kSlotGetVoiceName: ExpectName(lastAnswer = CallText(object, slot), s.voiceName); break;
        case kSlotGetLanguage: ExpectName(lastAnswer = CallText(object, slot), s.language); break;
        case kSlotGetSynthName:
            ExpectName(lastAnswer = CallText(object, slot), model.opened ? kSynthName : "");
            break;
        case kSlotGetInterfaceVersion:
            Require(CallI32(object, slot) == kVersion, "GetInterfaceVersion");
            break;
        default: Require(false, "a getter slot"); break;
    }
}

void DoFixedAnswer(DriverSlot slot, InputReader& input) {
    switch (slot) {
        case kSlotAuxControlA:
        case kSlotAuxControlB: Require(CallI32(object, slot) == 0, "AuxControl answers 0"); break;
        case kSlotQueryAuxA: Require(CallI32(object, slot) == 1, "QueryAuxA answers 1"); break;
        case kSlotQueryHostOptionA:
        case kSlotQueryHostOptionB:
            Require(CallI32(object, slot) == 1, "QueryHostOption answers 1");
            break;
        case kSlotQueryAuxCode:
            Require(CallI32U32(object, slot, Number(input)) == 119, "QueryAuxCode answers 119");
            break;
        case kSlotQueryAuxB:
            Require(CallI32U32(object, slot, Number(input)) == 0, "QueryAuxB answers 0");
            break;
        case kSlotAuxNotify: {
            const std::uint32_t a = Number(input);
            const std::uint32_t b = Number(input);
            CallVoidU32x3(object, slot, a, b, Number(input));
            break;
        }
        case kSlotSetHostOptionA:
            model.hostOptionA = static_cast<std::int32_t>(Number(input));
            CallVoidI32(object, slot, model.hostOptionA);
            break;
        case kSlotSetHostOptionB:
            model.hostOptionB = static_cast<std::int32_t>(Number(input));
            CallVoidI32(object, slot, model.hostOptionB);
            break;
        default: Require(false, "a fixed-answer slot"); break;
    }
}

void DoCommand(DriverSlot slot, InputReader& input) {
    const std::uint32_t value = Number(input);
    const char* answer = CallTextU32(object, slot, value);
    lastAnswer = answer;
    const bool set = model.rangesSet;
    switch (slot) {
        case kSlotMakeSpeedCommand:
            ExpectCommand(answer, Clamp(value, 0u, set ? kSpeedTop : 0u), 1, 's');
            break;
        case kSlotMakeVolumeCommand:
            ExpectCommand(answer, Clamp(value, 0u, set ? kVolumeTop : 0u), 1, 'v');
            break;
        case kSlotMakePitchCommand:
            ExpectCommand(answer, Clamp<std::uint16_t>(Low16(value), 0, set ? kPitchTop : 0), 2,
                          'p');
            break;
        case kSlotMakeIndexCommand: ExpectCommand(answer, Low16(value) % 100u, 2, 'i'); break;
        default: Require(false, "a command slot"); break;
    }
}

void DoVoiceLookup(DriverSlot slot, InputReader& input) {
    const char* name = Text(input, textBuffer);
    const int voice = FindVoice(name);
    switch (slot) {
        case kSlotMakeVoiceCommand: {
            const char* answer = CallTextText(object, slot, name);
            char expected[4] = {};
            if (voice >= 0) std::snprintf(expected, sizeof expected, "\x01%dO", voice);
            Require(answer == theDriver.replyBuffer, "MakeVoiceCommand answers in replyBuffer");
            Require(std::strcmp(answer, expected) == 0,
                    "MakeVoiceCommand gives the voice's command, or the empty text");
            lastAnswer = answer;
            break;
        }
        case kSlotGetVoicePitch:
            Require(CallU16Text(object, slot, name) == (voice >= 0 ? kVoices[voice].pitch : 0xFFFF),
                    "GetVoicePitch gives the voice's pitch, or 0xFFFF");
            break;
        case kSlotGetVoiceVolume:
            Require(CallI32Text(object, slot, name) == (voice >= 0 ? kVoices[voice].volume : -1),
                    "GetVoiceVolume gives the voice's volume, or -1");
            break;
        case kSlotGetVoiceSpeed:
            Require(CallI32Text(object, slot, name) == (voice >= 0 ? kVoices[voice].speed : -1),
                    "GetVoiceSpeed gives the voice's speed, or -1");
            break;
        default: Require(false, "a voice slot"); break;
    }
}

// EnumerateVoices or EnumerateLanguages, with an array and a count or NULL
// for either. The array has room for the 50 entries a list may hold, and
// guards behind them.
void DoEnumerate(DriverSlot slot, InputReader& input) {
    const std::uint8_t which = input.Byte();
    const std::uint32_t unused = Number(input);
    static const char guard[] = "guard";
    const char* names[kListEntries + 4];
    for (const char*& name : names) name = guard;
    std::uint16_t count = 0xBEEF;
    const bool withArray = (which & 1) == 0;
    const bool withCount = (which & 2) == 0;
    Require(::CallEnumerate(object, slot, withArray ? names : nullptr, unused,
                            withCount ? &count : nullptr) == 0,
            "an enumeration answers 0");
    const std::size_t expected =
        slot == kSlotEnumerateVoices && model.voicesBuilt ? kVoiceCount : 0;
    if (withCount) Require(count == expected, "the count is the voices in use (no language)");
    for (std::size_t i = 0; i < kListEntries + 4; ++i) {
        if (!withArray || i >= expected) {
            Require(names[i] == guard, "nothing written past the list");
            continue;
        }
        Require(names[i] == theDriver.voices[i].name, "an entry is the record's own name");
        Require(std::strcmp(names[i], kVoices[i].name) == 0, "the voices in table order");
        lastAnswer = names[i];
    }
}

// The port name Open hands to the platform: the whole text, ':' and all, as
// a POSIX port's path is; nothing for a text longer than any path.
struct ExpectedOpening {
    char name[kLongestPortName + 1];
    bool seen;
} opening;

void SeeOpening(const char* name, void*) {
    Require(name != nullptr, "the platform is given a name");
    Require(std::strcmp(name, opening.name) == 0,
            "the port name is the whole text, up to a path's length");
    opening.seen = true;
}

void ExpectPortName(const char* text) {
    std::size_t length = 0;
    while (text != nullptr && text[length] != '\0') {
        if (length == kLongestPortName) {
            length = 0;  // too long to be handed over
            break;
        }
        opening.name[length] = text[length];
        ++length;
    }
    opening.name[length] = '\0';
    opening.seen = false;
}

// The fault script of the port, then Open on a port text.
void DoOpen(InputReader& input) {
    const char* text = Text(input, textBuffer);
    const std::uint8_t script = input.Byte();
    const std::uint8_t deliverFirst = input.Byte();
    const std::uint8_t faulty = input.Byte();
    port.openFails = (script & 1) != 0;
    switch ((script >> 1) & 3) {
        case 0: port.writesBeforeFault = lean::kNoCountdown; break;
        case 1: port.countdownOutcome = lean::WriteOutcome::kFails; break;
        case 2: port.countdownOutcome = lean::WriteOutcome::kTimesOut; break;
        default: port.countdownOutcome = lean::WriteOutcome::kCutShort; break;
    }
    if (((script >> 1) & 3) != 0) {
        port.writesBeforeFault = port.counts.writes + deliverFirst;
        port.countdownAttempts = faulty == 0xFF ? lean::kNoCountdown : faulty;
    }
    port.ctsHigh = (script & 8) == 0;
    port.reportsModemLines = (script & 16) != 0;

    ExpectPortName(text);
    const bool opens = !port.openFails && opening.name[0] != '\0';
    const std::int32_t result = ::CallOpen(object, text);
    if (opens) Require(opening.seen, "Open asks the platform for the port");
    Require(result == (opens ? 0 : kOpenFails),
            "Open answers 0, or 122 when the port cannot be opened");

    model.linkOpen = opens;
    model.openAttempted = true;
    model.lastIndex = model.indexWraps = 0;
    model.indexResetPending = false;
    for (std::int32_t value : lastCommandValue)
        Require(value == kNoCommandValue, "Open forgets the commands sent");
    if (!opens) return;
    model.settings = OpenDefaults();
    model.rangesSet = model.voicesBuilt = model.opened = true;
}

// ReadSettings on no path, an empty one, a file that does not exist, one
// that cannot be read, a FIFO, too long a name, or a file of input bytes.
// The file in memory stands for all but the empty name, and answers the long
// one as the kernel does, so that they cost no system call. The path is
// looked up once, and opened once when it is a regular file; a FIFO is never
// opened.
constexpr std::size_t kLongestSettingsFile = 4096;

void DoReadSettings(InputReader& input) {
    const std::uint8_t kind = input.Byte() % 8;
    const char* path = nullptr;
    bool fileHasContent = false;
    const bool inMemory = kind == 2 || kind == 3 || kind >= 5;
    bool opened = true;  // when in memory
    switch (kind) {
        case 0: path = nullptr; break;
        case 1: path = ""; break;
        case 2:
            path = File().HoldMissing();
            opened = false;
            break;
        case 3:
            opened = (input.Byte() & 1) == 0;
            path = opened ? File().HoldUnreadable() : File().HoldFifo();
            break;
        case 4: path = File().NameTooLong(kLongestText); break;
        default: {
            const std::size_t shortRead = input.Byte();
            std::size_t size = 0;
            const std::uint8_t* bytes = input.View(input.Number16() % kLongestSettingsFile, &size);
            path = File().Hold(bytes, size, shortRead);
            fileHasContent = size > 0;
            break;
        }
    }
    const unsigned long looksBefore = File().Looks();
    const unsigned long opensBefore = File().Opens();
    Require(CallI32Text(object, kSlotReadSettings, path) == 0, "ReadSettings answers 0");
    Require(!File().IsOpen(), "ReadSettings closes the file");
    if (inMemory) {
        Require(File().Looks() == looksBefore + 1, "ReadSettings looks the path up once");
        Require(File().Opens() == opensBefore + (opened ? 1 : 0),
                "ReadSettings opens a regular file once, and nothing else");
    }
    if (path == nullptr) return;  // no file named: nothing read, nothing changed

    const Settings found = SettingsInObject();
    Require(TerminatedWithin(found.voiceName, kTextField), "voiceName terminated within its field");
    Require(TerminatedWithin(found.language, kTextField), "language terminated within its field");
    Require(found.useInternalVoices == 0 || found.useInternalVoices == 1,
            "useInternalVoices is 0 or 1");
    if (!fileHasContent) {  // nothing found: every number stays, the flag falls to 0
        Require(SameNumbers(found, model.settings) && found.useInternalVoices == 0,
                "a settings file with nothing in it changes no number and clears the flag");
    }
    model.settings = found;
}

// What the device sends before a poll: nothing, a byte, or the read fails.
std::uint8_t deviceByte = 0;

void DoPollIndex(InputReader& input) {
    const std::uint8_t kind = input.Byte() % 3;
    deviceByte = input.Byte();
    port.ScriptNextRead(static_cast<lean::LeanPort::NextRead>(kind), &deviceByte);

    const bool markRead = model.linkOpen && kind == 1 && deviceByte <= kHighestIndexByte;
    std::uint32_t widened = 0;
    if (markRead) {
        if (model.lastIndex > deviceByte) ++model.indexWraps;
        model.lastIndex = deviceByte;
        widened = Low16(deviceByte + 100u * model.indexWraps);
    }
    const bool reported = markRead && model.callback != CallbackKind::kNone;
    const std::uint32_t userData = model.userData;
    const std::uint64_t before = reports.count;
    Require(CallI32(object, kSlotPollIndex) == 0, "PollIndex answers 0");
    port.ScriptNextRead(lean::LeanPort::NextRead::kNothing, nullptr);

    Require(reports.count == before + (reported ? 1 : 0),
            "one report for a mark read, none otherwise");
    if (reported) {
        Require(reports.userData == userData && reports.value == widened,
                "the mark is reported widened, with the host's user data");
    }
    if (markRead && model.indexResetPending) {
        model.lastIndex = model.indexWraps = 0;
        model.indexResetPending = false;
    }
}

void DoNotifyHost(InputReader& input) {
    const std::uint32_t value = Number(input);
    const bool reported = model.callback != CallbackKind::kNone;
    const std::uint32_t userData = model.userData;
    const std::uint64_t before = reports.count;
    const std::int32_t answer = CallI32U32(object, kSlotNotifyHost, value);
    Require(reports.count == before + (reported ? 1 : 0), "NotifyHost calls the callback once");
    if (!reported) {
        Require(answer == 0, "NotifyHost without a callback answers 0");
        return;
    }
    Require(reports.userData == userData && reports.value == value,
            "NotifyHost passes its value whole");
    Require(answer == CallbackAnswer(userData, value),
            "NotifyHost answers what the callback answered");
}

void DoSetIndexCallback(InputReader& input) {
    const auto kind =
        static_cast<CallbackKind>(input.Byte() % static_cast<int>(CallbackKind::kCount));
    const std::uint32_t userData = Number(input);
    Require(::CallSetIndexCallback(object, CallbackOf(kind), userData) == 0,
            "SetIndexCallback answers 0");
    model.callback = kind;
    model.userData = userData;
}

void DoSlot(DriverSlot slot, InputReader& input) {
    switch (slot) {
        case kSlotMakeIndexCommand:
        case kSlotMakeSpeedCommand:
        case kSlotMakePitchCommand:
        case kSlotMakeVolumeCommand: DoCommand(slot, input); break;
        case kSlotMakeVoiceCommand:
        case kSlotGetVoicePitch:
        case kSlotGetVoiceVolume:
        case kSlotGetVoiceSpeed: DoVoiceLookup(slot, input); break;
        case kSlotMakeAuxCommand: {
            char before[kReplySize];
            std::memcpy(before, theDriver.replyBuffer, sizeof before);
            const char* answer = CallTextU32(object, slot, Number(input));
            Require(answer != nullptr && answer[0] == '\0',
                    "MakeAuxCommand answers the empty text");
            Require(std::memcmp(before, theDriver.replyBuffer, sizeof before) == 0,
                    "MakeAuxCommand leaves replyBuffer alone");
            lastAnswer = answer;
            break;
        }
        case kSlotGetFlushText: {
            static const char* flush = nullptr;
            const char* answer = CallText(object, slot);
            Require(answer != nullptr && std::strcmp(answer, "\n") == 0,
                    "the flush text is a newline");
            Require(flush == nullptr || answer == flush, "the flush text stays where it is");
            flush = lastAnswer = answer;
            break;
        }
        case kSlotSpeak:
            Require(CallI32Text(object, slot, Text(input, textBuffer)) == 0, "Speak answers 0");
            break;
        case kSlotStopSpeech:
            Require(CallI32(object, slot) == 0, "StopSpeech answers 0");
            model.indexResetPending = true;
            break;
        case kSlotSetIndexCallback: DoSetIndexCallback(input); break;
        case kSlotPollIndex: DoPollIndex(input); break;
        case kSlotEnumerateVoices:
        case kSlotEnumerateLanguages: DoEnumerate(slot, input); break;
        case kSlotOpen: DoOpen(input); break;
        case kSlotClose:
            Require(CallI32(object, slot) == 0, "Close answers 0");
            model.linkOpen = false;
            break;
        case kSlotReadSettings: DoReadSettings(input); break;
        case kSlotInitRanges:
            Require(CallI32(object, slot) == 0, "InitRanges answers 0");
            model.rangesSet = true;
            model.settings.speedIncrease = model.settings.pitchIncrease =
                model.settings.volumeIncrease = 1;
            break;
        case kSlotBuildVoiceTable:
            Require(CallI32(object, slot) == 0, "BuildVoiceTable answers 0");
            model.voicesBuilt = true;
            break;
        case kSlotDeletingDestructor:
            // Whatever the flags ask, the object in static storage is not
            // freed (the sanitizer would stop the run) and stays usable.
            Require(CallPointerU32(object, slot, Number(input)) == object,
                    "slot 54 answers the object's address");
            model.linkOpen = false;
            break;
        case kSlotNotifyHost: DoNotifyHost(input); break;
        case kSlotAuxControlA:
        case kSlotAuxControlB:
        case kSlotQueryAuxA:
        case kSlotAuxNotify:
        case kSlotQueryAuxCode:
        case kSlotSetHostOptionA:
        case kSlotQueryHostOptionA:
        case kSlotSetHostOptionB:
        case kSlotQueryHostOptionB:
        case kSlotQueryAuxB: DoFixedAnswer(slot, input); break;
        default: DoGetter(slot); break;
    }
}

// ---- what holds after every call ----

// The entries past the letters stay as loaded, or as Open set them. Only
// Open writes them all, so they are checked around each Open and at the
// end of the input, not after every call: a stray write shows there just
// the same, and checking hundreds of entries after every call would cost
// more than most calls do.
void CheckUnusedEntries() {
    const std::int32_t unused = model.openAttempted ? kNoCommandValue : 0;
    for (std::size_t entry = kLetters; entry < kCommandValueEntries; ++entry) {
        Require(lastCommandValue[entry] == unused, "entries past the letters stay unused");
    }
}

void CheckAfterCall(DriverSlot slot, bool wasOpen, std::uint64_t callsBefore) {
    Require(allocations.seen == 0, "the driver allocates nothing");
    Require(object->table == tableOfObject, "the object keeps its table");
    if (!wasOpen && slot != kSlotOpen) {
        Require(port.counts.Calls() == callsBefore, "a closed port is not touched");
    }
    Require(LinkIsOpen() == model.linkOpen, "the link is open exactly after Open and until Close");
    Require(port.openHandles == (model.linkOpen ? 1 : 0), "exactly the open port is open");
    Require(lastIndex == model.lastIndex && indexWraps == model.indexWraps &&
                (indexResetPending != 0) == model.indexResetPending,
            "the index counting is as documented");
    // Entries 0..25 hold a letter's last value or -1 (0 as loaded); the
    // rest stay as loaded until Open sets them to -1.
    static_assert(kNoCommandValue == -1, "-1 and 0..99 are one range once shifted by one");
    bool lettersInRange = true;
    for (std::size_t entry = 0; entry < kLetters; ++entry) {
        lettersInRange &= static_cast<std::uint32_t>(lastCommandValue[entry]) + 1u <= 100u;
    }
    Require(lettersInRange, "lastCommandValue entries stay -1 or 0..99");
    Require(object->hostOptionA == model.hostOptionA && object->hostOptionB == model.hostOptionB,
            "the host options hold what the host set");
    Require(TerminatedWithin(theDriver.replyBuffer, kReplySize), "replyBuffer stays terminated");
    Require(TerminatedWithin(nameReply, kReplySize), "nameReply stays terminated");
    const auto& link = test::Link();
    Require(
        link.packetLength >= 0 && link.packetLength <= static_cast<std::int32_t>(kPacketCapacity),
        "packetLength within the packet buffer");
}

// Every getter and fixed answer, as a host that reads all of them would.
void AskEverything(InputReader& input) {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        switch (slot) {
            case kSlotGetSpeed:
            case kSlotGetVolume:
            case kSlotGetPitch:
            case kSlotGetPunctuation:
            case kSlotGetUpperCasePitchIncrement:
            case kSlotGetVoiceName:
            case kSlotGetLanguage:
            case kSlotGetSpeedMax:
            case kSlotGetSpeedMin:
            case kSlotGetPitchMax:
            case kSlotGetPitchMin:
            case kSlotGetVolumeMax:
            case kSlotGetVolumeMin:
            case kSlotGetSpeedIncrease:
            case kSlotGetPitchIncrease:
            case kSlotGetVolumeIncrease:
            case kSlotGetMinWordsInClause:
            case kSlotGetMaxWordsInClause:
            case kSlotGetMaxIndexDiff:
            case kSlotGetWordsForceSpeak:
            case kSlotGetAuxSetting:
            case kSlotGetWordsAverageLength:
            case kSlotGetSynthName:
            case kSlotGetWordsCapacity:
            case kSlotGetInterfaceVersion: DoGetter(static_cast<DriverSlot>(slot)); break;
            case kSlotQueryAuxA:
            case kSlotQueryHostOptionA:
            case kSlotQueryHostOptionB:
            case kSlotAuxControlA:
            case kSlotAuxControlB: DoFixedAnswer(static_cast<DriverSlot>(slot), input); break;
            default: break;
        }
    }
    Require(GetTTSInterfaceVersion() == kVersion, "the version export");
}

// ---- each input starts from a freshly loaded library ----

void StartAsLoaded() {
    static char modulePath[sizeof theDriver.modulePath];
    static bool pathKept = false;
    if (!pathKept) {
        std::memcpy(modulePath, theDriver.modulePath, sizeof modulePath);
        pathKept = true;
    }
    theDriver.~SerialSynthDriver();
    std::memset(static_cast<void*>(&theDriver), 0, sizeof theDriver);
    ::new (static_cast<void*>(&theDriver)) SerialSynthDriver();
    std::memcpy(theDriver.modulePath, modulePath, sizeof modulePath);
    for (std::int32_t& value : lastCommandValue) value = 0;
    lastIndex = indexWraps = 0;
    indexResetPending = 0;
    std::memset(nameReply, 0, sizeof nameReply);
    test::ResetLinkToLoadState();

    port.Reset();
    port.openChecker = SeeOpening;
    static WireCheck wire;
    wire.Install();
    model = Model{};
    reports = Reports{};
    lastAnswer = nullptr;
    ObtainObject();
    WatchAllocations();
}

}  // namespace
}  // namespace nivora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nivora;
    using namespace nivora::fuzz;
    StartAsLoaded();
    InputReader input(data, size);
    while (!input.AtEnd()) {
        const auto slot = static_cast<DriverSlot>(input.Byte() % kSlotCount);
        const bool wasOpen = model.linkOpen;
        const std::uint64_t callsBefore = port.counts.Calls();
        if (slot == kSlotOpen) CheckUnusedEntries();
        allocations.watching = true;
        DoSlot(slot, input);
        allocations.watching = false;
        CheckAfterCall(slot, wasOpen, callsBefore);
        if (slot == kSlotOpen) CheckUnusedEntries();
    }
    CheckUnusedEntries();
    AskEverything(input);
    return 0;
}
