/* The driver object as a host sees it, written down from the host's side
 * only: a pointer to a table of 58 operations, then the fields in declared
 * order with natural alignment. Nothing here comes from the driver's own
 * headers, so a slip on either side shows as a failed check, not as two
 * copies of the same mistake.
 *
 * On i686 the operations are thiscall (object in ECX, arguments on the
 * stack, popped by the callee) and the host's callbacks are cdecl or
 * stdcall; elsewhere a member function is an ordinary function with the
 * object as its first argument. */
#ifndef NIVORA_ABI_DRIVER_ABI_H
#define NIVORA_ABI_DRIVER_ABI_H

#include <stddef.h>
#include <stdint.h>

#if defined(__i386__)
#define HOST_THISCALL __attribute__((thiscall))
#define HOST_CDECL __attribute__((cdecl))
#define HOST_STDCALL __attribute__((stdcall))
#else
#define HOST_THISCALL
#define HOST_CDECL
#define HOST_STDCALL
#endif

enum {
    kInterfaceVersion = 0x03000000,
    kOpenFailed = 122,
    kSlotCount = 58,
    kVoiceRecords = 50,
    kLanguageEntries = 50,
    kTextField = 128,
    kModulePathField = 260,
    kReplyBufferField = 200
};

/* Slot numbers of the operation table. */
enum Slot {
    SLOT_GET_SPEED = 0,
    SLOT_GET_VOLUME = 1,
    SLOT_GET_PITCH = 2,
    SLOT_GET_PUNCTUATION = 3,
    SLOT_GET_UPPER_CASE_PITCH_INCREMENT = 4,
    SLOT_GET_VOICE_NAME = 5,
    SLOT_GET_LANGUAGE = 6,
    SLOT_GET_SPEED_MAX = 7,
    SLOT_GET_SPEED_MIN = 8,
    SLOT_GET_PITCH_MAX = 9,
    SLOT_GET_PITCH_MIN = 10,
    SLOT_GET_VOLUME_MAX = 11,
    SLOT_GET_VOLUME_MIN = 12,
    SLOT_MAKE_INDEX_COMMAND = 13,
    SLOT_MAKE_VOICE_COMMAND = 14,
    SLOT_MAKE_SPEED_COMMAND = 15,
    SLOT_MAKE_PITCH_COMMAND = 16,
    SLOT_MAKE_VOLUME_COMMAND = 17,
    SLOT_MAKE_AUX_COMMAND = 18,
    SLOT_GET_FLUSH_TEXT = 19,
    SLOT_GET_SPEED_INCREASE = 20,
    SLOT_GET_PITCH_INCREASE = 21,
    SLOT_GET_VOLUME_INCREASE = 22,
    SLOT_GET_MIN_WORDS_IN_CLAUSE = 23,
    SLOT_GET_MAX_WORDS_IN_CLAUSE = 24,
    SLOT_GET_MAX_INDEX_DIFF = 25,
    SLOT_GET_WORDS_FORCE_SPEAK = 26,
    SLOT_GET_AUX_SETTING = 27,
    SLOT_GET_WORDS_AVERAGE_LENGTH = 28,
    SLOT_SPEAK = 29,
    SLOT_STOP_SPEECH = 30,
    SLOT_AUX_CONTROL_A = 31,
    SLOT_AUX_CONTROL_B = 32,
    SLOT_SET_INDEX_CALLBACK = 33,
    SLOT_POLL_INDEX = 34,
    SLOT_ENUMERATE_VOICES = 35,
    SLOT_GET_VOICE_PITCH = 36,
    SLOT_GET_VOICE_VOLUME = 37,
    SLOT_GET_VOICE_SPEED = 38,
    SLOT_GET_SYNTH_NAME = 39,
    SLOT_OPEN = 40,
    SLOT_CLOSE = 41,
    SLOT_QUERY_AUX_A = 42,
    SLOT_AUX_NOTIFY = 43,
    SLOT_ENUMERATE_LANGUAGES = 44,
    SLOT_QUERY_AUX_CODE = 45,
    SLOT_SET_HOST_OPTION_A = 46,
    SLOT_QUERY_HOST_OPTION_A = 47,
    SLOT_SET_HOST_OPTION_B = 48,
    SLOT_QUERY_HOST_OPTION_B = 49,
    SLOT_READ_SETTINGS = 50,
    SLOT_QUERY_AUX_B = 51,
    SLOT_INIT_RANGES = 52,
    SLOT_BUILD_VOICE_TABLE = 53,
    SLOT_DELETING_DESTRUCTOR = 54,
    SLOT_GET_WORDS_CAPACITY = 55,
    SLOT_GET_INTERFACE_VERSION = 56,
    SLOT_NOTIFY_HOST = 57
};

/* Any entry of the table; each call site converts it to the entry's type. */
typedef void (*AnyFunction)(void);

/* One slot of the voice table. From `name` on, a host reads it through the
 * pointers that EnumerateVoices hands out. */
typedef struct VoiceRecordView {
    int32_t inUse;
    uint8_t reserved[16];
    char synthName[kTextField];
    char name[256];
    char command[kTextField];
    void* extraBlock;
    int32_t speed;
    int32_t volume;
    uint16_t pitch;
} VoiceRecordView;

typedef struct DriverObject {
    AnyFunction* table;
    uint32_t volumeMax;
    uint32_t speedMax;
    uint16_t pitchMax;
    uint32_t volumeMin;
    uint32_t speedMin;
    uint16_t pitchMin;
    uint16_t speedIncrease;
    uint16_t volumeIncrease;
    uint16_t pitchIncrease;
    int32_t volume;
    int32_t speed;
    int32_t pitch;
    uint16_t punctuation;
    uint16_t upperCasePitchIncrement;
    char voiceName[kTextField];
    char language[kTextField];
    VoiceRecordView voices[kVoiceRecords];
    int32_t useInternalVoices;
    char languages[kLanguageEntries][kTextField];
    int32_t languageCount;
    char synthName[kTextField];
    int32_t minWordsInClause;
    int32_t maxWordsInClause;
    int32_t maxIndexDiff;
    uint16_t wordsCapacity;
    uint16_t wordsForceSpeak;
    uint16_t wordsAverageLength;
    AnyFunction indexCallback;
    uint32_t callbackUserData;
    char modulePath[kModulePathField];
    int32_t hostOptionA;
    int32_t hostOptionB;
    char replyBuffer[kReplyBufferField];
    char auxText[1]; /* its size is the driver's business; only byte 0 is known */
} DriverObject;

#if defined(__i386__)
/* The offsets a 32-bit host compiles against. */
_Static_assert(offsetof(VoiceRecordView, name) == 148, "voice name");
_Static_assert(offsetof(VoiceRecordView, command) == 404, "voice command");
_Static_assert(offsetof(VoiceRecordView, extraBlock) == 532, "voice extraBlock");
_Static_assert(offsetof(VoiceRecordView, speed) == 536, "voice speed");
_Static_assert(offsetof(VoiceRecordView, volume) == 540, "voice volume");
_Static_assert(offsetof(VoiceRecordView, pitch) == 544, "voice pitch");
_Static_assert(sizeof(VoiceRecordView) == 548, "voice record size");
_Static_assert(offsetof(DriverObject, volumeMax) == 4, "volumeMax");
_Static_assert(offsetof(DriverObject, pitchMin) == 24, "pitchMin");
_Static_assert(offsetof(DriverObject, pitch) == 40, "pitch");
_Static_assert(offsetof(DriverObject, voiceName) == 48, "voiceName");
_Static_assert(offsetof(DriverObject, voices) == 304, "voices");
_Static_assert(offsetof(DriverObject, useInternalVoices) == 27704, "useInternalVoices");
_Static_assert(offsetof(DriverObject, languageCount) == 34108, "languageCount");
_Static_assert(offsetof(DriverObject, synthName) == 34112, "synthName");
_Static_assert(offsetof(DriverObject, wordsAverageLength) == 34256, "wordsAverageLength");
_Static_assert(offsetof(DriverObject, indexCallback) == 34260, "indexCallback");
_Static_assert(offsetof(DriverObject, modulePath) == 34268, "modulePath");
_Static_assert(offsetof(DriverObject, hostOptionA) == 34528, "hostOptionA");
_Static_assert(offsetof(DriverObject, hostOptionB) == 34532, "hostOptionB");
_Static_assert(offsetof(DriverObject, replyBuffer) == 34536, "replyBuffer");
#endif

/* The host's index function, in the two conventions a 32-bit host may use. */
typedef int32_t(HOST_CDECL* CdeclIndexCallback)(uint32_t userData, uint32_t index);
typedef int32_t(HOST_STDCALL* StdcallIndexCallback)(uint32_t userData, uint32_t index);

/* The two exports. */
typedef int32_t (*GetInterfaceExport)(DriverObject** result);
typedef int32_t (*GetVersionExport)(void);

#endif
