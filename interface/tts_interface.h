// The driver object as the host sees it: one object whose first word points
// at a table of 58 operations, called by slot number, followed by the fields
// below in declared order. The slot order, argument counts and result widths
// are the host's binary interface; do not reorder, insert or remove a virtual
// function here, and keep every field where it is.
//
// Divisions: shared types; the voice record; the TTSInterface class (slots
// 0-57 in order, then the fields); module-level text storage.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nivora {

// The host's index-mark function: (user data, index number) -> a value that
// NotifyHost hands back to the host and PollIndex ignores. Its calling
// convention is the host's; see platform/host_call.h.
using IndexCallback = std::int32_t (*)(std::uint32_t userData, std::uint32_t index);

constexpr std::size_t kTextFieldSize = 128;
constexpr std::size_t kModulePathSize = 260;
constexpr std::size_t kVoiceSlots = 50;
constexpr std::size_t kLanguageSlots = 50;
constexpr std::size_t kNameReplySize = 200;
constexpr std::int32_t kInterfaceVersion = 0x03000000;

// One slot of the voice table. From `name` onward the host reads it through
// the pointers that EnumerateVoices hands out.
struct VoiceRecord {
    std::int32_t inUse;
    std::uint8_t reserved[16];
    char synthName[kTextFieldSize];
    char name[256];
    char command[kTextFieldSize];
    void* extraBlock;  // owned; released with free() at Close
    std::int32_t speed;
    std::int32_t volume;
    std::uint16_t pitch;
};

class TTSInterface {
public:
    // ---- the operation table, slots 0 to 57 in order ----
    virtual std::int32_t GetSpeed();                                  // 0
    virtual std::int32_t GetVolume();                                 // 1
    virtual std::uint16_t GetPitch();                                 // 2
    virtual std::uint16_t GetPunctuation();                           // 3
    virtual std::uint16_t GetUpperCasePitchIncrement();               // 4
    virtual const char* GetVoiceName();                               // 5
    virtual const char* GetLanguage();                                // 6
    virtual std::uint32_t GetSpeedMax();                              // 7
    virtual std::uint32_t GetSpeedMin();                              // 8
    virtual std::uint16_t GetPitchMax();                              // 9
    virtual std::uint16_t GetPitchMin();                              // 10
    virtual std::uint32_t GetVolumeMax();                             // 11
    virtual std::uint32_t GetVolumeMin();                             // 12
    virtual const char* MakeIndexCommand(std::uint32_t index) = 0;    // 13
    virtual const char* MakeVoiceCommand(const char* voiceName) = 0;  // 14
    virtual const char* MakeSpeedCommand(std::uint32_t speed) = 0;    // 15
    virtual const char* MakePitchCommand(std::uint32_t pitch) = 0;    // 16
    virtual const char* MakeVolumeCommand(std::uint32_t volume) = 0;  // 17
    virtual const char* MakeAuxCommand(std::uint32_t unused);         // 18
    virtual const char* GetFlushText() = 0;                           // 19
    virtual std::uint32_t GetSpeedIncrease();                         // 20
    virtual std::uint16_t GetPitchIncrease();                         // 21
    virtual std::uint32_t GetVolumeIncrease();                        // 22
    virtual std::int32_t GetMinWordsInClause();                       // 23
    virtual std::int32_t GetMaxWordsInClause();                       // 24
    virtual std::int32_t GetMaxIndexDiff();                           // 25
    virtual std::uint16_t GetWordsForceSpeak();                       // 26
    virtual std::uint16_t GetAuxSetting();                            // 27
    virtual std::uint16_t GetWordsAverageLength();                    // 28
    virtual std::int32_t Speak(const char* text) = 0;                 // 29
    virtual std::int32_t StopSpeech() = 0;                            // 30
    virtual std::int32_t AuxControlA() = 0;                           // 31
    virtual std::int32_t AuxControlB() = 0;                           // 32
    virtual std::int32_t SetIndexCallback(IndexCallback callback,     // 33
                                          std::uint32_t userData);
    virtual std::int32_t PollIndex();                         // 34
    virtual std::int32_t EnumerateVoices(const char** names,  // 35
                                         std::uint32_t unused, std::uint16_t* count);
    virtual std::uint16_t GetVoicePitch(const char* voiceName);         // 36
    virtual std::int32_t GetVoiceVolume(const char* voiceName);         // 37
    virtual std::int32_t GetVoiceSpeed(const char* voiceName);          // 38
    virtual const char* GetSynthName();                                 // 39
    virtual std::int32_t Open(std::uint32_t unused1, const char* port,  // 40
                              std::uint32_t unused3, std::uint32_t unused4) = 0;
    virtual std::int32_t Close();                                         // 41
    virtual std::int32_t QueryAuxA();                                     // 42
    virtual void AuxNotify(std::uint32_t, std::uint32_t, std::uint32_t);  // 43
    virtual std::int32_t EnumerateLanguages(const char** names,           // 44
                                            std::uint32_t unused, std::uint16_t* count);
    virtual std::int32_t QueryAuxCode(std::uint32_t unused);  // 45
    virtual void SetHostOptionA(std::int32_t value);          // 46
    virtual std::int32_t QueryHostOptionA();                  // 47
    virtual void SetHostOptionB(std::int32_t value);          // 48
    virtual std::int32_t QueryHostOptionB();                  // 49
    virtual std::int32_t ReadSettings(const char* path);      // 50
    virtual std::int32_t QueryAuxB(std::uint32_t unused);     // 51
    virtual std::int32_t InitRanges() = 0;                    // 52
    virtual std::int32_t BuildVoiceTable() = 0;               // 53
    // Slot 54 is the deleting destructor. A C++ virtual destructor would take
    // two entries with GCC, so it is an ordinary virtual function instead.
    virtual void* DeletingDestructor(std::uint32_t flags);  // 54
    virtual std::uint16_t GetWordsCapacity();               // 55
    virtual std::int32_t GetInterfaceVersion();             // 56
    virtual std::int32_t NotifyHost(std::uint32_t value);   // 57

    // ---- fields, in declared order ----
    std::uint32_t volumeMax;
    std::uint32_t speedMax;
    std::uint16_t pitchMax;
    std::uint32_t volumeMin;
    std::uint32_t speedMin;
    std::uint16_t pitchMin;
    std::uint16_t speedIncrease;
    std::uint16_t volumeIncrease;
    std::uint16_t pitchIncrease;
    std::int32_t volume;
    std::int32_t speed;
    std::int32_t pitch;
    std::uint16_t punctuation;
    std::uint16_t upperCasePitchIncrement;
    char voiceName[kTextFieldSize];
    char language[kTextFieldSize];
    VoiceRecord voices[kVoiceSlots];
    std::int32_t useInternalVoices;
    char languages[kLanguageSlots][kTextFieldSize];
    std::int32_t languageCount;
    char synthName[kTextFieldSize];
    std::int32_t minWordsInClause;
    std::int32_t maxWordsInClause;
    std::int32_t maxIndexDiff;
    std::uint16_t wordsCapacity;
    std::uint16_t wordsForceSpeak;
    std::uint16_t wordsAverageLength;
    IndexCallback indexCallback;
    std::uint32_t callbackUserData;
    char modulePath[kModulePathSize];
    std::int32_t hostOptionA;
    std::int32_t hostOptionB;

protected:
    TTSInterface();
    // The lowest-numbered voice in use whose name begins with `query`,
    // letters compared without regard to case; null when none does.
    const VoiceRecord* FindVoice(const char* query) const;

    // The driver's one way back into the host: calls the registered index
    // function with the user data and `value`, and answers what it answered;
    // 0 when none is registered.
    std::int32_t CallIndexCallback(std::uint32_t value);

    // Not virtual: slot 54 stands in for the virtual destructor (see above).
    ~TTSInterface() = default;
};

// The one object, reached by the exports and the loader entry through this.
extern TTSInterface* activeInterface;

// Answer buffer of GetVoiceName, GetLanguage and GetSynthName.
extern char nameReply[kNameReplySize];

// The empty text, handed out wherever an answer must be empty but not null.
extern const char emptyText[1];

}  // namespace nivora
