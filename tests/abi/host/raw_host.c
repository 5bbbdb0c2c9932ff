/* raw-host: a stand-in for the screen reader, in plain C. It loads the
 * driver library as a host does, calls both exports and then the object's
 * operations by slot number only, and checks what comes back itself.
 *
 *   raw-host LIB load
 *   raw-host LIB open PORT MISSING_PORT DIR
 *   raw-host LIB speak PORT PIECE... [-- PIECE...]...
 *   raw-host LIB index PORT cdecl|stdcall WANT...
 *   raw-host LIB unload PORT
 *
 * Divisions: shared helpers (bring-up, callbacks, tables of getters);
 * scenario load; scenario open (defaults, voices, formatters, settings,
 * slot 54); scenario speak; scenario index; scenario unload; main.
 * Every scenario prints one line per check and a status line; the exit code
 * is 0 only when all passed. Lines starting "note" are for the runner, which
 * watches the other end of the port. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "driver_abi.h"
#include "host_platform.h"
#include "report.h"
#include "slot_calls.h"

/* ---- shared helpers ---------------------------------------------------- */

typedef struct Host {
    DriverLibrary library;
    DriverObject* object;
} Host;

static const char kSynthName[] = "Nivora-Tone";
static const uint32_t kUserData = 0xC0FFEE01u;
static const uint32_t kCallbackResultMask = 0x5A5A0000u;

/* Loads the library and fetches the object; 0 on success. */
static int bring_up(Host* host, const char* path) {
    char error[200];
    if (load_driver(path, &host->library, error, sizeof error) != 0) {
        check_true("the library loads and has both exports", 0, error);
        return -1;
    }
    host->object = NULL;
    const int32_t result = host->library.getInterface(&host->object);
    check_int("GetTTSInterface returns 0", result, 0);
    check_true("GetTTSInterface hands out an object", host->object != NULL, "null");
    return host->object != NULL ? 0 : -1;
}

static void check_stack_balance(void) {
#if defined(__i386__)
    int slot;
    char why[80];
    const int balanced = stack_always_balanced(&slot);
    snprintf(why, sizeof why, "slot %d moved the stack pointer", slot);
    check_true("every slot call left the host's stack pointer where it was", balanced, why);
#endif
}

/* What the host's index callbacks saw. */
enum { kMaxReports = 1024 };
static uint32_t reportedIndex[kMaxReports];
static uint32_t reportedUserData[kMaxReports];
static size_t reportCount;

static int32_t record_report(uint32_t userData, uint32_t index) {
    if (reportCount < kMaxReports) {
        reportedIndex[reportCount] = index;
        reportedUserData[reportCount] = userData;
    }
    ++reportCount;
    return (int32_t)(index ^ kCallbackResultMask);
}

static int32_t HOST_CDECL on_index_cdecl(uint32_t userData, uint32_t index) {
    return record_report(userData, index);
}

static int32_t HOST_STDCALL on_index_stdcall(uint32_t userData, uint32_t index) {
    return record_report(userData, index);
}

static AnyFunction callback_for(const char* convention) {
    if (strcmp(convention, "cdecl") == 0) return (AnyFunction)on_index_cdecl;
    if (strcmp(convention, "stdcall") == 0) return (AnyFunction)on_index_stdcall;
    return NULL;
}

typedef enum { RESULT_I32, RESULT_U32, RESULT_U16, RESULT_TEXT } ResultKind;

/* A getter without arguments and what it should answer. */
typedef struct GetterCase {
    const char* name;
    int slot;
    ResultKind kind;
    int64_t want;
    const char* wantText;
} GetterCase;

static void check_getters(const char* when, DriverObject* object, const GetterCase* cases,
                          size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const GetterCase* c = &cases[i];
        char name[120];
        snprintf(name, sizeof name, "%s: %s (slot %d)", when, c->name, c->slot);
        switch (c->kind) {
            case RESULT_I32: check_int(name, slot_i32(object, c->slot), c->want); break;
            case RESULT_U32: check_int(name, slot_u32(object, c->slot), c->want); break;
            case RESULT_U16: check_int(name, slot_u16(object, c->slot), c->want); break;
            case RESULT_TEXT: check_text(name, slot_text(object, c->slot), c->wantText); break;
        }
    }
}

#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

/* ---- scenario load: the object as it is before Open -------------------- */

/* The first nonzero byte among the fields that load leaves zero, or -1. */
static long first_nonzero_field_byte(const DriverObject* object) {
    const unsigned char* bytes = (const unsigned char*)object;
    for (size_t at = offsetof(DriverObject, volumeMax); at <= offsetof(DriverObject, auxText);
         ++at) {
        const int inModulePath = at >= offsetof(DriverObject, modulePath) &&
                                 at < offsetof(DriverObject, modulePath) + kModulePathField;
        const int inHostOptions = at >= offsetof(DriverObject, hostOptionA) &&
                                  at < offsetof(DriverObject, hostOptionB) + sizeof(int32_t);
        if (!inModulePath && !inHostOptions && bytes[at] != 0) return (long)at;
    }
    return -1;
}

static void check_state_after_load(Host* host, const char* path) {
    DriverObject* object = host->object;
    char expected[kModulePathField];
    if (expected_module_path(&host->library, path, expected, sizeof expected) == 0) {
        check_text("modulePath holds the library's full path", object->modulePath, expected);
    } else {
        check_true("the host can name the library's path", 0, "no path");
    }
    check_int("hostOptionA is 1 after load", object->hostOptionA, 1);
    check_int("hostOptionB is 1 after load", object->hostOptionB, 1);
    const long nonzero = first_nonzero_field_byte(object);
    char why[80];
    snprintf(why, sizeof why, "byte at offset %ld is not zero", nonzero);
    check_true("every other field is zero after load", nonzero < 0, why);

    static const GetterCase beforeOpen[] = {
        {"GetSpeed", SLOT_GET_SPEED, RESULT_I32, 0, NULL},
        {"GetVolume", SLOT_GET_VOLUME, RESULT_I32, 0, NULL},
        {"GetPitch", SLOT_GET_PITCH, RESULT_U16, 0, NULL},
        {"GetSpeedMax", SLOT_GET_SPEED_MAX, RESULT_U32, 0, NULL},
        {"GetPitchMax", SLOT_GET_PITCH_MAX, RESULT_U16, 0, NULL},
        {"GetVolumeMax", SLOT_GET_VOLUME_MAX, RESULT_U32, 0, NULL},
        {"GetSpeedIncrease", SLOT_GET_SPEED_INCREASE, RESULT_U32, 0, NULL},
        {"GetWordsCapacity", SLOT_GET_WORDS_CAPACITY, RESULT_U16, 0, NULL},
        {"GetVoiceName", SLOT_GET_VOICE_NAME, RESULT_TEXT, 0, ""},
        {"GetLanguage", SLOT_GET_LANGUAGE, RESULT_TEXT, 0, ""},
        {"GetSynthName", SLOT_GET_SYNTH_NAME, RESULT_TEXT, 0, ""},
    };
    check_getters("before Open", object, beforeOpen, COUNT(beforeOpen));
}

/* The slots whose answers never change, and proof that they change nothing. */
static void check_fixed_answers(DriverObject* object) {
    slot_void_i32(object, SLOT_SET_HOST_OPTION_A, 0);
    slot_void_i32(object, SLOT_SET_HOST_OPTION_B, 7);
    check_int("SetHostOptionA stores its value", object->hostOptionA, 0);
    check_int("SetHostOptionB stores its value", object->hostOptionB, 7);

    static DriverObject before;
    memcpy(&before, object, sizeof before);
    static const GetterCase fixed[] = {
        {"GetInterfaceVersion", SLOT_GET_INTERFACE_VERSION, RESULT_I32, kInterfaceVersion, NULL},
        {"QueryHostOptionA after SetHostOptionA(0)", SLOT_QUERY_HOST_OPTION_A, RESULT_I32, 1, NULL},
        {"QueryHostOptionB after SetHostOptionB(7)", SLOT_QUERY_HOST_OPTION_B, RESULT_I32, 1, NULL},
        {"QueryAuxA", SLOT_QUERY_AUX_A, RESULT_I32, 1, NULL},
        {"GetAuxSetting", SLOT_GET_AUX_SETTING, RESULT_U16, 0, NULL},
        {"AuxControlA", SLOT_AUX_CONTROL_A, RESULT_I32, 0, NULL},
        {"AuxControlB", SLOT_AUX_CONTROL_B, RESULT_I32, 0, NULL},
    };
    check_getters("fixed", object, fixed, COUNT(fixed));
    check_int("QueryAuxCode(0) (slot 45)", slot_i32_u32(object, SLOT_QUERY_AUX_CODE, 0), 119);
    check_int("QueryAuxCode(0xFFFFFFFF)", slot_i32_u32(object, SLOT_QUERY_AUX_CODE, 0xFFFFFFFFu),
              119);
    check_int("QueryAuxB(5) (slot 51)", slot_i32_u32(object, SLOT_QUERY_AUX_B, 5), 0);
    slot_void_u32x3(object, SLOT_AUX_NOTIFY, 1, 2, 3);
    check_true("the fixed-answer slots and AuxNotify leave the object unchanged",
               memcmp(&before, object, sizeof before) == 0, "some field changed");

    const char* languages[4] = {"a", "b", "c", "d"};
    uint16_t count = 77;
    check_int("EnumerateLanguages returns 0",
              slot_enumerate(object, SLOT_ENUMERATE_LANGUAGES, languages, 99, &count), 0);
    check_int("EnumerateLanguages sets the count to 0", count, 0);
    check_true("EnumerateLanguages leaves the array untouched",
               strcmp(languages[0], "a") == 0 && strcmp(languages[3], "d") == 0, "overwritten");
}

/* Command texts before Open: the ranges are all 0, so every value clamps
 * to 0, except the index mark, which is never clamped. */
static void check_formatters_before_open(DriverObject* object) {
    const char* reply = slot_text_u32(object, SLOT_MAKE_SPEED_COMMAND, 5);
    check_same_address("MakeSpeedCommand answers in replyBuffer", reply, object->replyBuffer);
    check_text("before Open: MakeSpeedCommand(5)", reply,
               "\x01"
               "0s");
    check_text("before Open: MakePitchCommand(50)",
               slot_text_u32(object, SLOT_MAKE_PITCH_COMMAND, 50),
               "\x01"
               "00p");
    check_text("before Open: MakeVolumeCommand(7)",
               slot_text_u32(object, SLOT_MAKE_VOLUME_COMMAND, 7),
               "\x01"
               "0v");
    check_text("before Open: MakeIndexCommand(123)",
               slot_text_u32(object, SLOT_MAKE_INDEX_COMMAND, 123),
               "\x01"
               "23i");
    check_text("before Open: MakeVoiceCommand finds no voice",
               slot_text_text(object, SLOT_MAKE_VOICE_COMMAND, "Paul"), "");

    const char* aux = slot_text_u32(object, SLOT_MAKE_AUX_COMMAND, 9);
    check_text("MakeAuxCommand answers the empty text", aux, "");
    check_text("MakeAuxCommand leaves replyBuffer alone", object->replyBuffer, "");
    const char* flush = slot_text(object, SLOT_GET_FLUSH_TEXT);
    check_text("GetFlushText is a newline", flush, "\n");
    check_same_address("GetFlushText answers the same address every time",
                       slot_text(object, SLOT_GET_FLUSH_TEXT), flush);

    const char* names[2] = {"untouched", "untouched"};
    uint16_t count = 5;
    slot_enumerate(object, SLOT_ENUMERATE_VOICES, names, 2, &count);
    check_int("before Open: EnumerateVoices finds no voice", count, 0);
}

static void check_callbacks_without_port(DriverObject* object) {
    check_int("NotifyHost without a callback returns 0", slot_i32_u32(object, SLOT_NOTIFY_HOST, 7),
              0);
    check_int("SetIndexCallback returns 0",
              slot_set_callback(object, (AnyFunction)on_index_cdecl, kUserData), 0);
    check_int("PollIndex with the port closed returns 0", slot_i32(object, SLOT_POLL_INDEX), 0);
    check_int("PollIndex with the port closed reports nothing", (int64_t)reportCount, 0);

    const uint32_t value = 0x12345678u;
    check_int("NotifyHost returns the callback's answer",
              slot_i32_u32(object, SLOT_NOTIFY_HOST, value),
              (int32_t)(value ^ kCallbackResultMask));
    check_int("NotifyHost passes all 32 bits of its value", reportCount == 1 ? reportedIndex[0] : 0,
              value);
    check_int("NotifyHost passes the user data", reportCount == 1 ? reportedUserData[0] : 0,
              kUserData);
    slot_set_callback(object, NULL, 0);
    reportCount = 0;
}

static void check_init_ranges(DriverObject* object) {
    check_int("InitRanges returns 0", slot_i32(object, SLOT_INIT_RANGES), 0);
    static const GetterCase ranges[] = {
        {"GetSpeedMax", SLOT_GET_SPEED_MAX, RESULT_U32, 9, NULL},
        {"GetSpeedMin", SLOT_GET_SPEED_MIN, RESULT_U32, 0, NULL},
        {"GetPitchMax", SLOT_GET_PITCH_MAX, RESULT_U16, 99, NULL},
        {"GetPitchMin", SLOT_GET_PITCH_MIN, RESULT_U16, 0, NULL},
        {"GetVolumeMax", SLOT_GET_VOLUME_MAX, RESULT_U32, 9, NULL},
        {"GetVolumeMin", SLOT_GET_VOLUME_MIN, RESULT_U32, 0, NULL},
        {"GetSpeedIncrease", SLOT_GET_SPEED_INCREASE, RESULT_U32, 1, NULL},
        {"GetPitchIncrease", SLOT_GET_PITCH_INCREASE, RESULT_U16, 1, NULL},
        {"GetVolumeIncrease", SLOT_GET_VOLUME_INCREASE, RESULT_U32, 1, NULL},
        {"GetSpeed (InitRanges sets no setting)", SLOT_GET_SPEED, RESULT_I32, 0, NULL},
    };
    check_getters("after InitRanges", object, ranges, COUNT(ranges));
}

/* Slot 54 destroys in place and returns the object; with either flag the
 * static object must stay usable. */
static void check_slot_54_keeps_object(Host* host, const char* when) {
    DriverObject* object = host->object;
    char name[120];
    for (uint32_t flags = 0; flags <= 1; ++flags) {
        snprintf(name, sizeof name, "%s: slot 54 with flags %u returns the object", when,
                 (unsigned)flags);
        check_same_address(name, slot_ptr_u32(object, SLOT_DELETING_DESTRUCTOR, flags), object);
    }
    DriverObject* again = NULL;
    host->library.getInterface(&again);
    snprintf(name, sizeof name, "%s: after slot 54 the export hands out the same object", when);
    check_same_address(name, again, object);
    snprintf(name, sizeof name, "%s: after slot 54 the object still answers", when);
    check_int(name, slot_i32(object, SLOT_GET_INTERFACE_VERSION), kInterfaceVersion);
}

static void scenario_load(const char* path) {
    DriverLibrary library;
    char error[200];
    if (load_driver(path, &library, error, sizeof error) != 0) {
        check_true("the library loads and has both exports", 0, error);
        return;
    }
    check_int("GetTTSInterfaceVersion as the very first call", library.getVersion(),
              kInterfaceVersion);
    DriverObject* first = NULL;
    DriverObject* second = NULL;
    check_int("GetTTSInterface returns 0", library.getInterface(&first), 0);
    check_int("GetTTSInterface returns 0 again", library.getInterface(&second), 0);
    check_true("GetTTSInterface hands out an object", first != NULL, "null");
    check_same_address("two GetTTSInterface calls give the same object", second, first);
    if (first == NULL) return;

    Host host = {library, first};
    check_state_after_load(&host, path);
    check_fixed_answers(first);
    check_formatters_before_open(first);
    check_callbacks_without_port(first);
    check_int("Speak with the port closed returns 0", slot_i32_text(first, SLOT_SPEAK, "hi"), 0);
    check_int("StopSpeech with the port closed returns 0", slot_i32(first, SLOT_STOP_SPEECH), 0);
    check_init_ranges(first);
    check_slot_54_keeps_object(&host, "before Open");
    check_int("after slot 54 the ranges are still set", slot_u32(first, SLOT_GET_SPEED_MAX), 9);
    check_stack_balance();

    check_int("the library unloads", unload_driver(&library), 0);
    check_true("the loader has let the library go", !driver_still_loaded(path), "still mapped");
}

/* ---- scenario open: defaults, voices, formatters, settings ------------- */

static void check_defaults_after_open(DriverObject* object) {
    static const GetterCase defaults[] = {
        {"GetSpeed", SLOT_GET_SPEED, RESULT_I32, 6, NULL},
        {"GetVolume", SLOT_GET_VOLUME, RESULT_I32, 6, NULL},
        {"GetPitch", SLOT_GET_PITCH, RESULT_U16, 50, NULL},
        {"GetPunctuation", SLOT_GET_PUNCTUATION, RESULT_U16, 5, NULL},
        {"GetUpperCasePitchIncrement", SLOT_GET_UPPER_CASE_PITCH_INCREMENT, RESULT_U16, 40, NULL},
        {"GetSpeedMax", SLOT_GET_SPEED_MAX, RESULT_U32, 9, NULL},
        {"GetSpeedMin", SLOT_GET_SPEED_MIN, RESULT_U32, 0, NULL},
        {"GetPitchMax", SLOT_GET_PITCH_MAX, RESULT_U16, 99, NULL},
        {"GetPitchMin", SLOT_GET_PITCH_MIN, RESULT_U16, 0, NULL},
        {"GetVolumeMax", SLOT_GET_VOLUME_MAX, RESULT_U32, 9, NULL},
        {"GetVolumeMin", SLOT_GET_VOLUME_MIN, RESULT_U32, 0, NULL},
        {"GetSpeedIncrease", SLOT_GET_SPEED_INCREASE, RESULT_U32, 1, NULL},
        {"GetPitchIncrease", SLOT_GET_PITCH_INCREASE, RESULT_U16, 1, NULL},
        {"GetVolumeIncrease", SLOT_GET_VOLUME_INCREASE, RESULT_U32, 1, NULL},
        {"GetMinWordsInClause", SLOT_GET_MIN_WORDS_IN_CLAUSE, RESULT_I32, 10, NULL},
        {"GetMaxWordsInClause", SLOT_GET_MAX_WORDS_IN_CLAUSE, RESULT_I32, 20, NULL},
        {"GetMaxIndexDiff", SLOT_GET_MAX_INDEX_DIFF, RESULT_I32, 10, NULL},
        {"GetWordsCapacity", SLOT_GET_WORDS_CAPACITY, RESULT_U16, 100, NULL},
        {"GetWordsForceSpeak", SLOT_GET_WORDS_FORCE_SPEAK, RESULT_U16, 50, NULL},
        {"GetWordsAverageLength", SLOT_GET_WORDS_AVERAGE_LENGTH, RESULT_U16, 20, NULL},
        {"GetVoiceName", SLOT_GET_VOICE_NAME, RESULT_TEXT, 0, "Paul"},
        {"GetLanguage", SLOT_GET_LANGUAGE, RESULT_TEXT, 0, "English"},
        {"GetSynthName", SLOT_GET_SYNTH_NAME, RESULT_TEXT, 0, kSynthName},
    };
    check_getters("after Open", object, defaults, COUNT(defaults));
    check_int("after Open: useInternalVoices is 1", object->useInternalVoices, 1);

    const char* voiceName = slot_text(object, SLOT_GET_VOICE_NAME);
    slot_text(object, SLOT_GET_LANGUAGE);
    check_text("GetVoiceName and GetLanguage share one answer buffer", voiceName, "English");
}

typedef struct VoiceCase {
    const char* name;
    int32_t speed;
    int32_t volume;
    uint16_t pitch;
} VoiceCase;

static const VoiceCase kBuiltInVoices[] = {
    {"Paul", 6, 6, 50}, {"VADER", 6, 6, 10}, {"JIMMY", 7, 6, 60}, {"MIKE", 6, 6, 40},
    {"DAVE", 6, 6, 50}, {"Kit", 6, 6, 60},   {"RANDY", 6, 6, 15}, {"ROBERT", 6, 6, 98},
};

/* The record behind a name pointer, laid out as the host compiles it. */
static const VoiceRecordView* record_of(const char* name) {
    return (const VoiceRecordView*)(name - offsetof(VoiceRecordView, name));
}

static void check_enumerated_voices(DriverObject* object) {
    const char* sentinel = "untouched";
    const char* names[kVoiceRecords];
    for (size_t i = 0; i < kVoiceRecords; ++i) names[i] = sentinel;
    uint16_t count = 0;
    check_int("EnumerateVoices returns 0",
              slot_enumerate(object, SLOT_ENUMERATE_VOICES, names, 0, &count), 0);
    check_int("EnumerateVoices counts the eight built-in voices", count, COUNT(kBuiltInVoices));
    check_same_address("EnumerateVoices leaves entry 8 untouched", names[8], sentinel);
    for (size_t i = 0; i < COUNT(kBuiltInVoices) && i < count; ++i) {
        const VoiceCase* want = &kBuiltInVoices[i];
        const VoiceRecordView* record = record_of(names[i]);
        char label[96], command[4] = {0x01, (char)('0' + i), 'O', 0};
        snprintf(label, sizeof label, "voice %zu is named %s", i, want->name);
        check_text(label, names[i], want->name);
        snprintf(label, sizeof label, "voice %zu: the name points into record %zu", i, i);
        check_same_address(label, names[i], object->voices[i].name);
        snprintf(label, sizeof label, "voice %zu: command behind the name", i);
        check_text(label, record->command, command);
        char got[64], wanted[64];
        snprintf(got, sizeof got, "speed %d volume %d pitch %u", (int)record->speed,
                 (int)record->volume, (unsigned)record->pitch);
        snprintf(wanted, sizeof wanted, "speed %d volume %d pitch %u", (int)want->speed,
                 (int)want->volume, (unsigned)want->pitch);
        snprintf(label, sizeof label, "voice %zu: speed, volume, pitch behind the name", i);
        check_text(label, got, wanted);
        snprintf(label, sizeof label, "voice %zu: synthName copied into the record", i);
        check_text(label, record->synthName, kSynthName);
    }
}

typedef struct LookupCase {
    const char* query;
    int slot;
    int64_t want;
} LookupCase;

static void check_voice_lookups(DriverObject* object) {
    static const LookupCase lookups[] = {
        {"jimmy", SLOT_GET_VOICE_SPEED, 7},
        {"ROBERT", SLOT_GET_VOICE_PITCH, 98},
        {"Kit", SLOT_GET_VOICE_VOLUME, 6},
        {"R", SLOT_GET_VOICE_PITCH, 15}, /* the lowest-numbered match wins */
        {"", SLOT_GET_VOICE_PITCH, 50},  /* the empty query matches the first voice */
        {"Paulo", SLOT_GET_VOICE_PITCH, 0xFFFF},
        {"nobody", SLOT_GET_VOICE_SPEED, -1},
        {"nobody", SLOT_GET_VOICE_VOLUME, -1},
    };
    for (size_t i = 0; i < COUNT(lookups); ++i) {
        const LookupCase* c = &lookups[i];
        char label[96];
        snprintf(label, sizeof label, "slot %d with \"%s\"", c->slot, c->query);
        const int64_t got = c->slot == SLOT_GET_VOICE_PITCH
                                ? (int64_t)slot_u16_text(object, c->slot, c->query)
                                : (int64_t)slot_i32_text(object, c->slot, c->query);
        check_int(label, got, c->want);
    }
    const char* reply = slot_text_text(object, SLOT_MAKE_VOICE_COMMAND, "kit");
    check_text("MakeVoiceCommand(\"kit\")", reply,
               "\x01"
               "5O");
    check_same_address("MakeVoiceCommand answers in replyBuffer", reply, object->replyBuffer);
    check_text("MakeVoiceCommand(\"zz\") is empty",
               slot_text_text(object, SLOT_MAKE_VOICE_COMMAND, "zz"), "");
}

typedef struct FormatCase {
    int slot;
    uint32_t value;
    const char* want;
} FormatCase;

static void check_formatters_after_open(DriverObject* object) {
    static const FormatCase cases[] = {
        {SLOT_MAKE_SPEED_COMMAND, 5,
         "\x01"
         "5s"},
        {SLOT_MAKE_SPEED_COMMAND, 12,
         "\x01"
         "9s"},
        {SLOT_MAKE_SPEED_COMMAND, 0xFFFFFFFFu,
         "\x01"
         "9s"}, /* unsigned: -1 is large */
        {SLOT_MAKE_VOLUME_COMMAND, 3,
         "\x01"
         "3v"},
        {SLOT_MAKE_VOLUME_COMMAND, 10,
         "\x01"
         "9v"},
        {SLOT_MAKE_PITCH_COMMAND, 7,
         "\x01"
         "07p"},
        {SLOT_MAKE_PITCH_COMMAND, 100,
         "\x01"
         "99p"},
        {SLOT_MAKE_PITCH_COMMAND, 0x00070005u,
         "\x01"
         "05p"}, /* only the low 16 bits */
        {SLOT_MAKE_INDEX_COMMAND, 5,
         "\x01"
         "05i"},
        {SLOT_MAKE_INDEX_COMMAND, 123,
         "\x01"
         "23i"},
        {SLOT_MAKE_INDEX_COMMAND, 65535,
         "\x01"
         "35i"},
        {SLOT_MAKE_INDEX_COMMAND, 0x00010000u,
         "\x01"
         "00i"},
    };
    for (size_t i = 0; i < COUNT(cases); ++i) {
        char label[80];
        snprintf(label, sizeof label, "slot %d with %" PRIu32, cases[i].slot, cases[i].value);
        check_text(label, slot_text_u32(object, cases[i].slot, cases[i].value), cases[i].want);
    }
}

static const char kSettingsText[] =
    "[DefaultValues]\n"
    "Volume=4\n"
    "Speed=3\n"
    "Pitch=65586\n"
    "Punctuation=70001\n"
    "VoiceName=Kit\n"
    "[General]\n"
    "SpeedIncrease=65535\n"
    "PitchIncrease=3\n"
    "MaxIndexDiff=70000\n"
    "WordsAverageLength=65557\n"
    "UseInternalVoices=1\n";

static int write_settings_file(const char* path) {
    FILE* file = fopen(path, "wb");
    if (file == NULL) return -1;
    const int ok = fputs(kSettingsText, file) >= 0;
    return fclose(file) == 0 && ok ? 0 : -1;
}

static void check_settings(DriverObject* object, const char* directory) {
    char path[600], missing[600];
    const char separator = strchr(directory, '\\') != NULL ? '\\' : '/';
    snprintf(path, sizeof path, "%s%csettings.ini", directory, separator);
    snprintf(missing, sizeof missing, "%s%cno-such-settings.ini", directory, separator);
    if (write_settings_file(path) != 0) {
        check_true("the host can write a settings file", 0, path);
        return;
    }
    check_int("ReadSettings returns 0", slot_i32_text(object, SLOT_READ_SETTINGS, path), 0);
    static const GetterCase read[] = {
        {"GetVolume", SLOT_GET_VOLUME, RESULT_I32, 4, NULL},
        {"GetSpeed", SLOT_GET_SPEED, RESULT_I32, 3, NULL},
        {"GetPitch answers the low 16 bits of 65586", SLOT_GET_PITCH, RESULT_U16, 50, NULL},
        {"GetPunctuation keeps the low 16 bits", SLOT_GET_PUNCTUATION, RESULT_U16, 4465, NULL},
        {"GetVoiceName", SLOT_GET_VOICE_NAME, RESULT_TEXT, 0, "Kit"},
        {"GetLanguage (absent key)", SLOT_GET_LANGUAGE, RESULT_TEXT, 0, "English"},
        {"GetSpeedIncrease widens 65535 without sign", SLOT_GET_SPEED_INCREASE, RESULT_U32, 65535,
         NULL},
        {"GetPitchIncrease", SLOT_GET_PITCH_INCREASE, RESULT_U16, 3, NULL},
        {"GetMaxIndexDiff keeps all 32 bits", SLOT_GET_MAX_INDEX_DIFF, RESULT_I32, 70000, NULL},
        {"GetWordsAverageLength keeps the low 16 bits", SLOT_GET_WORDS_AVERAGE_LENGTH, RESULT_U16,
         21, NULL},
        {"GetMinWordsInClause (absent key)", SLOT_GET_MIN_WORDS_IN_CLAUSE, RESULT_I32, 10, NULL},
    };
    check_getters("after ReadSettings", object, read, COUNT(read));
    check_int("after ReadSettings: pitch holds all 32 bits", object->pitch, 65586);
    check_int("after ReadSettings: useInternalVoices 1", object->useInternalVoices, 1);

    slot_i32(object, SLOT_INIT_RANGES);
    static const GetterCase ranges[] = {
        {"GetSpeedIncrease back to 1", SLOT_GET_SPEED_INCREASE, RESULT_U32, 1, NULL},
        {"GetPitchIncrease back to 1", SLOT_GET_PITCH_INCREASE, RESULT_U16, 1, NULL},
        {"GetSpeed as read", SLOT_GET_SPEED, RESULT_I32, 3, NULL},
    };
    check_getters("InitRanges after ReadSettings", object, ranges, COUNT(ranges));

    slot_i32_text(object, SLOT_READ_SETTINGS, missing);
    check_int("ReadSettings on a missing file: useInternalVoices 0", object->useInternalVoices, 0);
    check_int("ReadSettings on a missing file: GetSpeed unchanged",
              slot_i32(object, SLOT_GET_SPEED), 3);
}

static void scenario_open(const char* path, const char* port, const char* missingPort,
                          const char* directory) {
    Host host;
    if (bring_up(&host, path) != 0) return;
    DriverObject* object = host.object;

    check_int("Open on a port that does not exist returns 122", slot_open(object, missingPort),
              kOpenFailed);
    check_int("a failed Open sets no default", slot_i32(object, SLOT_GET_SPEED), 0);

    char portWithOptions[600];
    snprintf(portWithOptions, sizeof portWithOptions, "%s:9600,n,8,1", port);
    check_int("Open on the port (options after ':') returns 0", slot_open(object, portWithOptions),
              0);
    check_defaults_after_open(object);
    check_enumerated_voices(object);
    check_voice_lookups(object);
    check_formatters_after_open(object);
    check_settings(object, directory);

    check_slot_54_keeps_object(&host, "after Open");
    check_text("after slot 54 the fields are kept", slot_text(object, SLOT_GET_SYNTH_NAME),
               kSynthName);
    check_int("Open again after slot 54 returns 0", slot_open(object, port), 0);
    check_int("Open again restores the default speed", slot_i32(object, SLOT_GET_SPEED), 6);
    check_int("Close returns 0", slot_i32(object, SLOT_CLOSE), 0);
    check_int("a second Close returns 0", slot_i32(object, SLOT_CLOSE), 0);
    uint16_t count = 0;
    const char* names[kVoiceRecords];
    slot_enumerate(object, SLOT_ENUMERATE_VOICES, names, 0, &count);
    check_int("after Close the voices are still listed", count, COUNT(kBuiltInVoices));
    check_stack_balance();
}

/* ---- scenario speak: host texts out to the port ------------------------ */

enum { kResetSettleUs = 100000 };

/* Appends one piece of host text, made by the driver's formatters where the
 * piece is a command. Pieces: s=N p=N v=N i=N voice=NAME t=TEXT flush. */
static int append_piece(DriverObject* object, char* text, size_t size, const char* piece) {
    const char* made = NULL;
    const char* value = strchr(piece, '=');
    const uint32_t number = value != NULL ? (uint32_t)strtoll(value + 1, NULL, 10) : 0;
    if (strncmp(piece, "s=", 2) == 0) made = slot_text_u32(object, SLOT_MAKE_SPEED_COMMAND, number);
    if (strncmp(piece, "p=", 2) == 0) made = slot_text_u32(object, SLOT_MAKE_PITCH_COMMAND, number);
    if (strncmp(piece, "v=", 2) == 0)
        made = slot_text_u32(object, SLOT_MAKE_VOLUME_COMMAND, number);
    if (strncmp(piece, "i=", 2) == 0) made = slot_text_u32(object, SLOT_MAKE_INDEX_COMMAND, number);
    if (strncmp(piece, "voice=", 6) == 0) {
        made = slot_text_text(object, SLOT_MAKE_VOICE_COMMAND, piece + 6);
    }
    if (strncmp(piece, "t=", 2) == 0) made = piece + 2;
    if (strcmp(piece, "flush") == 0) made = slot_text(object, SLOT_GET_FLUSH_TEXT);
    if (made == NULL || strlen(text) + strlen(made) >= size) return -1;
    strcat(text, made);
    return 0;
}

/* Open's reset, as the spy saw it: two packets at least the settle time apart. */
static void check_reset_writes(int caseNumber) {
    static const uint8_t reset[] = {0x01, 0x40, 0x00};
    static const uint8_t mode[] = {0x01, 0x36, 0x42, 0x00};
    char label[96];
    const SpiedWrite* first = write_spy_entry(0);
    const SpiedWrite* second = write_spy_entry(1);
    snprintf(label, sizeof label, "case %d: Open writes the reset packet in one write", caseNumber);
    check_bytes(label, first ? first->bytes : NULL, first ? first->length : 0, reset, sizeof reset);
    snprintf(label, sizeof label, "case %d: then the mode packet in one write", caseNumber);
    check_bytes(label, second ? second->bytes : NULL, second ? second->length : 0, mode,
                sizeof mode);
    if (first != NULL && second != NULL) {
        snprintf(label, sizeof label, "case %d: the mode packet follows at least 100 ms later",
                 caseNumber);
        char why[64];
        snprintf(why, sizeof why, "%" PRIu64 " us apart", second->atUs - first->atUs);
        check_true(label, second->atUs - first->atUs >= kResetSettleUs, why);
    }
}

/* One case: Open, speak the text, report every write after the reset to the
 * runner, which compares them with the packets it expects, then Close. */
static void speak_case(Host* host, int caseNumber, char** pieces, int pieceCount,
                       const char* port) {
    DriverObject* object = host->object;
    char label[96];
    if (write_spy_start(&host->library) != 0) {
        check_true("the write spy is in place", 0, "cannot redirect the library's writes");
        return;
    }
    snprintf(label, sizeof label, "case %d: Open returns 0", caseNumber);
    check_int(label, slot_open(object, port), 0);

    char text[1024] = "";
    int built = 0;
    for (int i = 0; i < pieceCount; ++i)
        built |= append_piece(object, text, sizeof text, pieces[i]);
    snprintf(label, sizeof label, "case %d: the host text is built", caseNumber);
    check_true(label, built == 0, "a piece is malformed or the text too long");
    snprintf(label, sizeof label, "case %d: Speak returns 0", caseNumber);
    check_int(label, slot_i32_text(object, SLOT_SPEAK, text), 0);
    write_spy_stop();

    check_reset_writes(caseNumber);
    for (size_t i = 2; i < write_spy_count(); ++i) {
        const SpiedWrite* entry = write_spy_entry(i);
        char hex[200];
        format_hex(hex, sizeof hex, entry->bytes,
                   entry->length < kSpiedWriteBytes ? entry->length : kSpiedWriteBytes);
        note("write %d %s", caseNumber, hex);
    }
    note("end %d", caseNumber);
    snprintf(label, sizeof label, "case %d: Close returns 0", caseNumber);
    check_int(label, slot_i32(object, SLOT_CLOSE), 0);
}

static void scenario_speak(const char* path, const char* port, char** args, int argCount) {
    Host host;
    if (bring_up(&host, path) != 0) return;
    int caseNumber = 1;
    int start = 0;
    for (int i = 0; i <= argCount; ++i) {
        if (i == argCount || strcmp(args[i], "--") == 0) {
            speak_case(&host, caseNumber++, args + start, i - start, port);
            start = i + 1;
        }
    }
    check_stack_balance();
}

/* ---- scenario index: marks from the port to the host's callback -------- */

enum {
    kIndexWaitUs = 10000000, /* for all marks to come in */
    kIdlePolls = 20,
    kIdlePollLimitUs = 50000, /* a poll with nothing waiting must not block */
    kNotifyRounds = 1000
};

/* Waits for the runner's go-ahead on standard input; 0 when it came. */
static int wait_for_runner(const char* checkpoint) {
    char line[64];
    note("checkpoint %s", checkpoint);
    return fgets(line, sizeof line, stdin) != NULL && strncmp(line, "go", 2) == 0 ? 0 : -1;
}

static void check_marks(char** wanted, int wantCount) {
    check_int("one report per mark", (int64_t)reportCount, wantCount);
    int valuesMatch = 1, userDataMatches = 1;
    char why[120] = "all as expected";
    for (int i = 0; i < wantCount && i < (int)reportCount && i < kMaxReports; ++i) {
        const uint32_t want = (uint32_t)strtoul(wanted[i], NULL, 10);
        if (reportedIndex[i] != want && valuesMatch) {
            valuesMatch = 0;
            snprintf(why, sizeof why, "report %d is %" PRIu32 ", want %" PRIu32, i,
                     reportedIndex[i], want);
        }
        if (reportedUserData[i] != kUserData) userDataMatches = 0;
    }
    check_true("the widened marks arrive in order", valuesMatch, why);
    check_true("every report carries the user data", userDataMatches, "wrong user data");
}

static void check_idle_polls(DriverObject* object) {
    const size_t before = reportCount;
    uint64_t slowest = 0;
    for (int i = 0; i < kIdlePolls; ++i) {
        const uint64_t start = now_us();
        slot_i32(object, SLOT_POLL_INDEX);
        const uint64_t took = now_us() - start;
        if (took > slowest) slowest = took;
    }
    char why[64];
    snprintf(why, sizeof why, "slowest took %" PRIu64 " us", slowest);
    check_true("a poll with nothing waiting returns within a few ms", slowest < kIdlePollLimitUs,
               why);
    check_int("a poll with nothing waiting reports nothing", (int64_t)(reportCount - before), 0);
}

/* Many NotifyHost calls through the same callback: the host's frame must
 * survive them whole, whichever convention the callback has. */
static void check_many_notifications(DriverObject* object, const char* convention) {
    volatile uint32_t canary[8];
    for (int i = 0; i < 8; ++i) canary[i] = 0xA5A50000u + (uint32_t)i;
    const uintptr_t stackAtStart = host_stack_pointer();
    int stackMoved = 0, answersMatch = 1;
    for (uint32_t round = 0; round < kNotifyRounds; ++round) {
        if (host_stack_pointer() != stackAtStart) stackMoved = 1;
        const int32_t answer = slot_i32_u32(object, SLOT_NOTIFY_HOST, 0x10000u + round);
        if (answer != (int32_t)((0x10000u + round) ^ kCallbackResultMask)) answersMatch = 0;
    }
    int canariesIntact = 1;
    for (int i = 0; i < 8; ++i) canariesIntact &= canary[i] == 0xA5A50000u + (uint32_t)i;
    char label[120];
    snprintf(label, sizeof label, "%s: NotifyHost returns the callback's answer every time",
             convention);
    check_true(label, answersMatch, "an answer differed");
    snprintf(label, sizeof label, "%s: the host's locals are intact after %d notifications",
             convention, kNotifyRounds);
    check_true(label, canariesIntact, "a local changed");
#if defined(__i386__)
    snprintf(label, sizeof label, "%s: the host's stack pointer is unchanged", convention);
    check_true(label, !stackMoved, "moved during the notifications");
#else
    (void)stackMoved;
#endif
}

static void scenario_index(const char* path, const char* port, const char* convention,
                           char** wanted, int wantCount) {
    Host host;
    if (bring_up(&host, path) != 0) return;
    DriverObject* object = host.object;
    const AnyFunction callback = callback_for(convention);
    if (callback == NULL) {
        check_true("the callback convention is known", 0, convention);
        return;
    }
    check_int("Open returns 0", slot_open(object, port), 0);
    check_int("SetIndexCallback returns 0", slot_set_callback(object, callback, kUserData), 0);
    if (wait_for_runner("marks") != 0) {
        check_true("the runner sent the marks", 0, "no go-ahead");
        return;
    }
    /* Each poll reads at most one mark; poll until all have come or time runs out. */
    const uint64_t deadline = now_us() + kIndexWaitUs;
    int32_t pollResults = 0;
    while ((int)reportCount < wantCount && now_us() < deadline) {
        pollResults |= slot_i32(object, SLOT_POLL_INDEX);
    }
    check_int("PollIndex returns 0", pollResults, 0);
    check_marks(wanted, wantCount);
    check_idle_polls(object);
    check_many_notifications(object, convention);
    check_int("StopSpeech returns 0", slot_i32(object, SLOT_STOP_SPEECH), 0);
    check_int("Close returns 0", slot_i32(object, SLOT_CLOSE), 0);
    check_stack_balance();
}

/* ---- scenario unload: the port goes with the library ------------------- */

static void scenario_unload(const char* path, const char* port) {
    Host host;
    if (bring_up(&host, path) != 0) return;
    check_int("Open returns 0", slot_open(host.object, port), 0);
    if (wait_for_runner("opened") != 0) {
        check_true("the runner looked at the open port", 0, "no go-ahead");
        return;
    }
    check_int("the library unloads with the port open", unload_driver(&host.library), 0);
    check_true("the loader has let the library go", !driver_still_loaded(path), "still mapped");
    if (wait_for_runner("unloaded") != 0) {
        check_true("the runner looked at the port after unload", 0, "no go-ahead");
    }
}

/* ---- main -------------------------------------------------------------- */

static int usage(void) {
    fputs(
        "usage: raw-host LIB load\n"
        "       raw-host LIB open PORT MISSING_PORT DIR\n"
        "       raw-host LIB speak PORT PIECE... [-- PIECE...]...\n"
        "       raw-host LIB index PORT cdecl|stdcall WANT...\n"
        "       raw-host LIB unload PORT\n",
        stderr);
    return 2;
}

int main(int argc, char** argv) {
    host_output_binary();
    if (argc < 3) return usage();
    const char* library = argv[1];
    const char* scenario = argv[2];
    if (strcmp(scenario, "load") == 0 && argc == 3) {
        scenario_load(library);
    } else if (strcmp(scenario, "open") == 0 && argc == 6) {
        scenario_open(library, argv[3], argv[4], argv[5]);
    } else if (strcmp(scenario, "speak") == 0 && argc >= 5) {
        scenario_speak(library, argv[3], argv + 4, argc - 4);
    } else if (strcmp(scenario, "index") == 0 && argc >= 6) {
        scenario_index(library, argv[3], argv[4], argv + 5, argc - 5);
    } else if (strcmp(scenario, "unload") == 0 && argc == 4) {
        scenario_unload(library, argv[3]);
    } else {
        return usage();
    }
    return finish_report();
}
