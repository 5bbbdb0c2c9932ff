// TTSInterface: the getters, name getters, fixed answers and defaults that
// every driver inherits.
#include "interface/tts_interface.h"

#include <cstdlib>

#include "common/text.h"
#include "platform/host_call.h"

namespace nivora {

TTSInterface* activeInterface = nullptr;
char nameReply[kNameReplySize];
const char emptyText[1] = {'\0'};

namespace {

// The three name getters share nameReply; each source is a terminated
// 128-byte field, so the copy always fits.
const char* AnswerName(const char* field) {
    CopyText(nameReply, field);
    return nameReply;
}

// Whether `name` begins with `prefix`, ASCII letters compared without regard
// to case: the runtime's bounded _strnicmp(prefix, name, strlen(prefix)) == 0.
bool StartsWithIgnoringCase(const char* name, const char* prefix) {
    for (; *prefix != '\0'; ++prefix, ++name) {
        if (LowerAscii(*prefix) != LowerAscii(*name))
            return false;  // a shorter name fails here too
    }
    return true;
}

constexpr std::int32_t kNoVoice = -1;
constexpr std::uint16_t kNoVoicePitch = 0xFFFF;
constexpr std::int32_t kAuxCodeAnswer = 119;

}  // namespace

const VoiceRecord* TTSInterface::FindVoice(const char* query) const {
    if (query == nullptr) return nullptr;  // no name is no voice's name
    for (const VoiceRecord& record : voices) {
        if (record.inUse != 0 && StartsWithIgnoringCase(record.name, query)) return &record;
    }
    return nullptr;
}

TTSInterface::TTSInterface() {
    indexCallback = nullptr;
    callbackUserData = 0;
    modulePath[0] = '\0';
    languageCount = 0;
    hostOptionA = 1;
    hostOptionB = 1;
    activeInterface = this;
}

std::int32_t TTSInterface::GetSpeed() { return speed; }
std::int32_t TTSInterface::GetVolume() { return volume; }
std::uint16_t TTSInterface::GetPitch() { return static_cast<std::uint16_t>(pitch); }
std::uint16_t TTSInterface::GetPunctuation() { return punctuation; }
std::uint16_t TTSInterface::GetUpperCasePitchIncrement() { return upperCasePitchIncrement; }
const char* TTSInterface::GetVoiceName() { return AnswerName(voiceName); }
const char* TTSInterface::GetLanguage() { return AnswerName(language); }
std::uint32_t TTSInterface::GetSpeedMax() { return speedMax; }
std::uint32_t TTSInterface::GetSpeedMin() { return speedMin; }
std::uint16_t TTSInterface::GetPitchMax() { return pitchMax; }
std::uint16_t TTSInterface::GetPitchMin() { return pitchMin; }
std::uint32_t TTSInterface::GetVolumeMax() { return volumeMax; }
std::uint32_t TTSInterface::GetVolumeMin() { return volumeMin; }
const char* TTSInterface::MakeAuxCommand(std::uint32_t) { return nullptr; }
std::uint32_t TTSInterface::GetSpeedIncrease() { return speedIncrease; }
std::uint16_t TTSInterface::GetPitchIncrease() { return pitchIncrease; }
std::uint32_t TTSInterface::GetVolumeIncrease() { return volumeIncrease; }
std::int32_t TTSInterface::GetMinWordsInClause() { return minWordsInClause; }
std::int32_t TTSInterface::GetMaxWordsInClause() { return maxWordsInClause; }
std::int32_t TTSInterface::GetMaxIndexDiff() { return maxIndexDiff; }
std::uint16_t TTSInterface::GetWordsForceSpeak() { return wordsForceSpeak; }
std::uint16_t TTSInterface::GetAuxSetting() { return 0; }
std::uint16_t TTSInterface::GetWordsAverageLength() { return wordsAverageLength; }

std::int32_t TTSInterface::SetIndexCallback(IndexCallback callback, std::uint32_t userData) {
    indexCallback = callback;
    callbackUserData = userData;
    return 0;
}

// A driver without a device has no marks to report.
std::int32_t TTSInterface::PollIndex() { return 0; }

// A host that passes no array still learns the count, and one that passes no
// count still gets the array; nothing is written through a null pointer.
std::int32_t TTSInterface::EnumerateVoices(const char** names, std::uint32_t,
                                           std::uint16_t* count) {
    std::uint16_t listed = 0;
    for (const VoiceRecord& record : voices) {
        if (record.inUse == 0) continue;
        if (names != nullptr) names[listed] = record.name;
        ++listed;
    }
    if (count != nullptr) *count = listed;
    return 0;
}

std::uint16_t TTSInterface::GetVoicePitch(const char* voiceName) {
    const VoiceRecord* record = FindVoice(voiceName);
    return record != nullptr ? record->pitch : kNoVoicePitch;
}

std::int32_t TTSInterface::GetVoiceVolume(const char* voiceName) {
    const VoiceRecord* record = FindVoice(voiceName);
    return record != nullptr ? record->volume : kNoVoice;
}

std::int32_t TTSInterface::GetVoiceSpeed(const char* voiceName) {
    const VoiceRecord* record = FindVoice(voiceName);
    return record != nullptr ? record->speed : kNoVoice;
}

const char* TTSInterface::GetSynthName() { return AnswerName(synthName); }

// The base class's part of closing: the records' blocks go back to the
// runtime's heap; the voices themselves stay listed.
std::int32_t TTSInterface::Close() {
    for (VoiceRecord& record : voices) {
        if (record.extraBlock != nullptr) {
            std::free(record.extraBlock);
            record.extraBlock = nullptr;
        }
    }
    return 0;
}

std::int32_t TTSInterface::QueryAuxA() { return 1; }
void TTSInterface::AuxNotify(std::uint32_t, std::uint32_t, std::uint32_t) {}

std::int32_t TTSInterface::EnumerateLanguages(const char** names, std::uint32_t,
                                              std::uint16_t* count) {
    std::uint16_t listed = 0;
    // languageCount is read again before every entry, as a driver that
    // offers languages may grow it.
    for (std::size_t entry = 0; entry < kLanguageSlots; ++entry) {
        if (static_cast<std::int32_t>(entry) >= languageCount) break;
        if (names != nullptr) names[listed] = languages[entry];
        ++listed;
    }
    if (count != nullptr) *count = listed;
    return 0;
}

std::int32_t TTSInterface::QueryAuxCode(std::uint32_t) { return kAuxCodeAnswer; }
void TTSInterface::SetHostOptionA(std::int32_t value) { hostOptionA = value; }
std::int32_t TTSInterface::QueryHostOptionA() { return 1; }
void TTSInterface::SetHostOptionB(std::int32_t value) { hostOptionB = value; }
std::int32_t TTSInterface::QueryHostOptionB() { return 1; }
std::int32_t TTSInterface::QueryAuxB(std::uint32_t) { return 0; }

// Destroying the base part changes nothing that the host can see. Bit 0 of
// the flags asks for the storage to be released too, but the one object
// lives in static storage, which is never released: the flags are ignored.
void* TTSInterface::DeletingDestructor(std::uint32_t) { return this; }

std::uint16_t TTSInterface::GetWordsCapacity() { return wordsCapacity; }
std::int32_t TTSInterface::GetInterfaceVersion() { return kInterfaceVersion; }

std::int32_t TTSInterface::CallIndexCallback(std::uint32_t value) {
    if (indexCallback == nullptr) return 0;
    return platform::CallHostIndexFunction(indexCallback, callbackUserData, value);
}

std::int32_t TTSInterface::NotifyHost(std::uint32_t value) { return CallIndexCallback(value); }

}  // namespace nivora
