/* raw-host: a stand-in for the screen reader, in plain C. It loads the
 * driver library as a host does, calls both exports and then the object's
 * operations by slot number only, and checks what comes back itself.
 *
 *   raw-host LIB load
 *   raw-host LIB open PORT MISSING_PORT DIR
 *   raw-host LIB speak PORT PIECE... [-- PIECE...]...
 *   raw-host LIB index PORT cdecl|stdcall WANT...
 *   raw-host LIB unload PORT
 *   raw-host LIB bad-input PORT PLAIN_FILE NULL_DEVICE
 *   raw-host LIB stall PORT stops-reading|output-stopped|hung-up
 *
 * Divisions: shared helpers (bring-up, callbacks, tables of getters);
 * scenario load; scenario open (defaults, voices, formatters, settings,
 * slot 54); scenario speak; scenario index; scenario bad-input; scenario
 * unload; scenario stall; main.
 * Every scenario prints one line per check and a status line; the exit code
 * is 0 only when all passed. Lines starting "note" are for the runner, which
 * watches the other end of the port. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_abi.h"
#include "host_platform.h"
#include "report.h"
#include "write_spy.h"

/* ---- shared helpers ---------------------------------------------------- */

typedef struct Host {
    DriverLibrary library;
    /* Owned by the library: nothing here frees it, and the pointer is dead once the library is
       unloaded. */
    DriverObject* object;
} Host;

static const char kSynthName[] = "Nivora-Tone";
/* Handed over with SetIndexCallback and compared in the reports. It is nonzero, so a driver that
   passes 0 instead is noticed. */
static const uint32_t kUserData = 0xC0FFEE01u;
/* XORed into the callback's answer so that the answer differs from the index. A driver that
   returned the index itself, rather than what the callback returned, would fail the comparison. */
static const uint32_t kCallbackResultMask = 0x5A5A0000u;

/* Loads the library as a host does; 0 when it loaded with both exports. */
static int LoadWithBothExports(const char* path, DriverLibrary* library) {
    char error[200];
    if (LoadDriverLibrary(path, library, error, sizeof error) != 0) {
        CheckTrue("the library loads and has both exports", 0, error);
        return -1;
    }
    /* After a 0 from here callers use getInterface and getVersion without testing them again. */
    if (library->getInterface == NULL || library->getVersion == NULL) {
        CheckTrue("the library loads and has both exports", 0, "an export is missing");
        return -1;
    }
    return 0;
}

/* Loads the library and fetches the object; 0 on success. */
static int BringUp(Host* host, const char* path) {
    if (LoadWithBothExports(path, &host->library) != 0) return -1;
    /* Cleared before the call, so a non-null value afterwards must have been stored by the export. */
    host->object = NULL;
    const int32_t result = host->library.getInterface(&host->object);
    CheckInt("GetTTSInterface returns 0", result, 0);
    CheckTrue("GetTTSInterface hands out an object", host->object != NULL, "null");
    /* A nonzero result is reported as a failed check but does not end the scenario. Without an
       object there is nothing to call, so that does. */
    return host->object != NULL ? 0 : -1;
}

static void CheckStackBalance(void) {
    /* Where the host has no means to watch the stack pointer, no check is printed at all, rather
       than one that passes without having looked. */
    if (!kHostChecksStack) return;
    int slot;
    char why[80];
    const int balanced = SlotCallsKeptStack(&slot);
    snprintf(why, sizeof why, "slot %d moved the stack pointer", slot);
    CheckTrue("every slot call left the host's stack pointer where it was", balanced, why);
}

/* What the host's index callbacks saw. */
enum { kMaxReports = 1024 };
/* The two arrays are parallel: entry i of each belongs to the i-th report since reportCount was
   last 0. */
static uint32_t reportedIndex[kMaxReports];
static uint32_t reportedUserData[kMaxReports];
static size_t reportCount;

static int32_t RecordReport(uint32_t userData, uint32_t index) {
    /* The arrays stop filling at kMaxReports but the count goes on, so surplus reports still show
       up in a comparison of counts. Readers of the arrays must therefore bound their index by
       kMaxReports as well as by reportCount. */
    if (reportCount < kMaxReports) {
        reportedIndex[reportCount] = index;
        reportedUserData[reportCount] = userData;
    }
    ++reportCount;
    return (int32_t)(index ^ kCallbackResultMask);
}

/* The two wrappers differ only in who removes the two 4-byte arguments from the stack on i686: the
   caller here, the callee in the stdcall one. Elsewhere both macros are empty and the wrappers
   have the same convention. */
static int32_t HOST_CDECL OnIndexCdecl(uint32_t userData, uint32_t index) {
    return RecordReport(userData, index);
}

static int32_t HOST_STDCALL OnIndexStdcall(uint32_t userData, uint32_t index) {
    return RecordReport(userData, index);
}

/* The cast drops the convention, so the driver has to cope with either one. An unknown word gives
   NULL, which ScenarioIndex tests before it registers anything. */
static AnyFunction CallbackFor(const char* convention) {
    if (strcmp(convention, "cdecl") == 0) return (AnyFunction)OnIndexCdecl;
    if (strcmp(convention, "stdcall") == 0) return (AnyFunction)OnIndexStdcall;
    return NULL;
}

/* Names the return type of the slot, which decides the helper that CheckGetters calls it through. */
typedef enum { kResultI32, kResultU32, kResultU16, kResultText } ResultKind;

/* A getter without arguments and what it should answer. */
typedef struct GetterCase {
    const char* name;
    DriverSlot slot;
    ResultKind kind;
    /* 64 bits hold both a negative int32_t and the upper half of uint32_t, so one field serves the
       three integer kinds. Text cases leave it 0 and use wantText. */
    int64_t want;
    const char* wantText;
} GetterCase;

static void CheckGetters(const char* when, DriverObject* object, const GetterCase* cases,
                         size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const GetterCase* c = &cases[i];
        char name[120];
        snprintf(name, sizeof name, "%s: %s (slot %d)", when, c->name, (int)c->slot);
        /* The helper has to match the slot's real return type. A 16-bit getter defines just the
           low half of the return register, so reading it as 32 bits could pick up leftovers. */
        switch (c->kind) {
            case kResultI32: CheckInt(name, CallI32(object, c->slot), c->want); break;
            case kResultU32: CheckInt(name, CallU32(object, c->slot), c->want); break;
            case kResultU16: CheckInt(name, CallU16(object, c->slot), c->want); break;
            case kResultText: CheckText(name, CallText(object, c->slot), c->wantText); break;
        }
    }
}

/* Works on true arrays only. A pointer parameter would give the pointer's size divided by the
   element's, which is why CheckGetters takes a count. */
#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

/* ---- scenario load: the object as it is before Open -------------------- */

/* The first nonzero byte among the fields that load leaves zero, or -1. */
static long FirstNonzeroFieldByte(const DriverObject* object) {
    /* Any object may be read as unsigned char, so this also covers the padding between the fields. */
    const unsigned char* bytes = (const unsigned char*)object;
    /* The scan starts after the table pointer, which cannot be zero in a working object, and
       includes auxText's first byte, the last one whose place the host knows. */
    for (size_t at = offsetof(DriverObject, volumeMax); at <= offsetof(DriverObject, auxText);
         ++at) {
        /* These ranges hold values after load: the path, and 1 in each host option.
           CheckStateAfterLoad compares them by field instead. */
        const int inModulePath = at >= offsetof(DriverObject, modulePath) &&
                                 at < offsetof(DriverObject, modulePath) + kModulePathField;
        const int inHostOptions = at >= offsetof(DriverObject, hostOptionA) &&
                                  at < offsetof(DriverObject, hostOptionB) + sizeof(int32_t);
        if (!inModulePath && !inHostOptions && bytes[at] != 0) return (long)at;
    }
    return -1;
}

/* Has to run before any other slot call of the scenario: CheckFixedAnswers stores new host
   options, and later checks fill replyBuffer and the ranges, all of which the zero scan would
   report. */
static void CheckStateAfterLoad(Host* host, const char* path) {
    DriverObject* object = host->object;
    char expected[kModulePathField];
    if (HostLibraryFullPath(host->library.handle, path, expected, sizeof expected) == 0) {
        CheckText("modulePath holds the library's full path", object->modulePath, expected);
    } else {
        CheckTrue("the host can name the library's path", 0, "no path");
    }
    CheckInt("hostOptionA is 1 after load", object->hostOptionA, 1);
    CheckInt("hostOptionB is 1 after load", object->hostOptionB, 1);
    const long nonzero = FirstNonzeroFieldByte(object);
    char why[80];
    snprintf(why, sizeof why, "byte at offset %ld is not zero", nonzero);
    CheckTrue("every other field is zero after load", nonzero < 0, why);

    /* The getters must agree with the zero fields just scanned. This also shows that each slot
       number reaches a function with the expected return type. */
    static const GetterCase beforeOpen[] = {
        {"GetSpeed", kSlotGetSpeed, kResultI32, 0, NULL},
        {"GetVolume", kSlotGetVolume, kResultI32, 0, NULL},
        {"GetPitch", kSlotGetPitch, kResultU16, 0, NULL},
        {"GetSpeedMax", kSlotGetSpeedMax, kResultU32, 0, NULL},
        {"GetPitchMax", kSlotGetPitchMax, kResultU16, 0, NULL},
        {"GetVolumeMax", kSlotGetVolumeMax, kResultU32, 0, NULL},
        {"GetSpeedIncrease", kSlotGetSpeedIncrease, kResultU32, 0, NULL},
        {"GetWordsCapacity", kSlotGetWordsCapacity, kResultU16, 0, NULL},
        {"GetVoiceName", kSlotGetVoiceName, kResultText, 0, ""},
        {"GetLanguage", kSlotGetLanguage, kResultText, 0, ""},
        {"GetSynthName", kSlotGetSynthName, kResultText, 0, ""},
    };
    CheckGetters("before Open", object, beforeOpen, COUNT(beforeOpen));
}

/* The slots whose answers never change, and proof that they change nothing. */
static void CheckFixedAnswers(DriverObject* object) {
    /* 0 and 7 both differ from the 1 found after load, so a setter that stores nothing is noticed.
       They also show below that the two Query slots answer 1 whatever is stored. */
    CallVoidI32(object, kSlotSetHostOptionA, 0);
    CallVoidI32(object, kSlotSetHostOptionB, 7);
    CheckInt("SetHostOptionA stores its value", object->hostOptionA, 0);
    CheckInt("SetHostOptionB stores its value", object->hostOptionB, 7);

    /* Static because the object is over 34 KB, which is much for a stack frame. The copy is taken
       after the two setters, so their stores are not counted as changes. */
    static DriverObject before;
    memcpy(&before, object, sizeof before);
    static const GetterCase fixed[] = {
        {"GetInterfaceVersion", kSlotGetInterfaceVersion, kResultI32, kInterfaceVersion, NULL},
        {"QueryHostOptionA after SetHostOptionA(0)", kSlotQueryHostOptionA, kResultI32, 1, NULL},
        {"QueryHostOptionB after SetHostOptionB(7)", kSlotQueryHostOptionB, kResultI32, 1, NULL},
        {"QueryAuxA", kSlotQueryAuxA, kResultI32, 1, NULL},
        {"GetAuxSetting", kSlotGetAuxSetting, kResultU16, 0, NULL},
        {"AuxControlA", kSlotAuxControlA, kResultI32, 0, NULL},
        {"AuxControlB", kSlotAuxControlB, kResultI32, 0, NULL},
    };
    CheckGetters("fixed", object, fixed, COUNT(fixed));
    /* The code is asked for at both ends of the 32-bit range, 0 and 0xFFFFFFFF, to show that the
       argument does not matter. */
    CheckInt("QueryAuxCode(0) (slot 45)", CallI32U32(object, kSlotQueryAuxCode, 0), 119);
    CheckInt("QueryAuxCode(0xFFFFFFFF)", CallI32U32(object, kSlotQueryAuxCode, 0xFFFFFFFFu), 119);
    CheckInt("QueryAuxB(5) (slot 51)", CallI32U32(object, kSlotQueryAuxB, 5), 0);
    /* AuxNotify returns nothing, so its one visible effect would be a changed field. It must stay
       between the memcpy and the memcmp to be covered. */
    CallVoidU32x3(object, kSlotAuxNotify, 1, 2, 3);
    CheckTrue("the fixed-answer slots and AuxNotify leave the object unchanged",
              memcmp(&before, object, sizeof before) == 0, "some field changed");

    const char* languages[4] = {"a", "b", "c", "d"};
    /* Starts at a value that is not the expected 0, so a slot that never writes the count fails. */
    uint16_t count = 77;
    CheckInt("EnumerateLanguages returns 0",
             CallEnumerate(object, kSlotEnumerateLanguages, languages, 99, &count), 0);
    CheckInt("EnumerateLanguages sets the count to 0", count, 0);
    CheckTrue("EnumerateLanguages leaves the array untouched",
              strcmp(languages[0], "a") == 0 && strcmp(languages[3], "d") == 0, "overwritten");
}

/* Command texts before Open: the ranges are all 0, so every value clamps
 * to 0, except the index mark, which is never clamped. */
static void CheckFormattersBeforeOpen(DriverObject* object) {
    const char* reply = CallTextU32(object, kSlotMakeSpeedCommand, 5);
    CheckSameAddress("MakeSpeedCommand answers in replyBuffer", reply, object->replyBuffer);
    /* The text is split in two because a hex escape takes in all hex digits that follow: written
       as one literal, "\x010s" would begin with the single escape \x010 rather than byte 1 and
       then '0'. */
    CheckText("before Open: MakeSpeedCommand(5)", reply,
              "\x01"
              "0s");
    /* Pitch is written with two digits, so the clamped value reads 00 where speed and volume show
       a single 0. */
    CheckText("before Open: MakePitchCommand(50)", CallTextU32(object, kSlotMakePitchCommand, 50),
              "\x01"
              "00p");
    CheckText("before Open: MakeVolumeCommand(7)", CallTextU32(object, kSlotMakeVolumeCommand, 7),
              "\x01"
              "0v");
    /* The mark keeps its last two decimal digits: 123 gives 23. */
    CheckText("before Open: MakeIndexCommand(123)", CallTextU32(object, kSlotMakeIndexCommand, 123),
              "\x01"
              "23i");
    /* The voice table is still empty, so even the name of a built-in voice finds no match and the
       reply is the empty text. */
    CheckText("before Open: MakeVoiceCommand finds no voice",
              CallTextText(object, kSlotMakeVoiceCommand, "Paul"), "");

    const char* aux = CallTextU32(object, kSlotMakeAuxCommand, 9);
    CheckText("MakeAuxCommand answers the empty text", aux, "");
    /* Expects the empty reply of the voice lookup above to be still in the buffer, so a call that
       leaves a command there must not be moved in between. */
    CheckText("MakeAuxCommand leaves replyBuffer alone", object->replyBuffer, "");
    const char* flush = CallText(object, kSlotGetFlushText);
    CheckText("GetFlushText is a newline", flush, "\n");
    /* The address is compared, not the text, so a host may keep the pointer from one call to the
       next. */
    CheckSameAddress("GetFlushText answers the same address every time",
                     CallText(object, kSlotGetFlushText), flush);

    const char* names[2] = {"untouched", "untouched"};
    /* Preset to 5 so that a count left unwritten is not mistaken for an empty table. */
    uint16_t count = 5;
    CallEnumerate(object, kSlotEnumerateVoices, names, 2, &count);
    CheckInt("before Open: EnumerateVoices finds no voice", count, 0);
}

static void CheckCallbacksWithoutPort(DriverObject* object) {
    /* Must come before the registration below, since it needs an object on which no callback was
       ever set. */
    CheckInt("NotifyHost without a callback returns 0", CallI32U32(object, kSlotNotifyHost, 7), 0);
    CheckInt("SetIndexCallback returns 0",
             CallSetIndexCallback(object, (AnyFunction)OnIndexCdecl, kUserData), 0);
    /* The callback is registered by now, so the count of 0 in the next check means the poll itself
       reported nothing. */
    CheckInt("PollIndex with the port closed returns 0", CallI32(object, kSlotPollIndex), 0);
    CheckInt("PollIndex with the port closed reports nothing", (int64_t)reportCount, 0);

    const uint32_t value = 0x12345678u;
    /* The callback answers index ^ kCallbackResultMask: 0x12345678 ^ 0x5A5A0000 = 0x486E5678. The
       same value must come back through NotifyHost. */
    CheckInt("NotifyHost returns the callback's answer", CallI32U32(object, kSlotNotifyHost, value),
             (int32_t)(value ^ kCallbackResultMask));
    /* The array entry counts only if there was exactly one report. Otherwise 0 is compared, which
       differs from both wanted values, so a missing or a doubled call fails these checks. */
    CheckInt("NotifyHost passes all 32 bits of its value", reportCount == 1 ? reportedIndex[0] : 0,
             value);
    CheckInt("NotifyHost passes the user data", reportCount == 1 ? reportedUserData[0] : 0,
             kUserData);
    /* Unregisters the callback and forgets its report, so the rest of the scenario runs without
       either. */
    CallSetIndexCallback(object, NULL, 0);
    reportCount = 0;
}

static void CheckInitRanges(DriverObject* object) {
    /* Called here without any Open, to show that the ranges do not depend on a port. */
    CheckInt("InitRanges returns 0", CallI32(object, kSlotInitRanges), 0);
    static const GetterCase ranges[] = {
        {"GetSpeedMax", kSlotGetSpeedMax, kResultU32, 9, NULL},
        {"GetSpeedMin", kSlotGetSpeedMin, kResultU32, 0, NULL},
        {"GetPitchMax", kSlotGetPitchMax, kResultU16, 99, NULL},
        {"GetPitchMin", kSlotGetPitchMin, kResultU16, 0, NULL},
        {"GetVolumeMax", kSlotGetVolumeMax, kResultU32, 9, NULL},
        {"GetVolumeMin", kSlotGetVolumeMin, kResultU32, 0, NULL},
        {"GetSpeedIncrease", kSlotGetSpeedIncrease, kResultU32, 1, NULL},
        {"GetPitchIncrease", kSlotGetPitchIncrease, kResultU16, 1, NULL},
        {"GetVolumeIncrease", kSlotGetVolumeIncrease, kResultU32, 1, NULL},
        {"GetSpeed (InitRanges sets no setting)", kSlotGetSpeed, kResultI32, 0, NULL},
    };
    CheckGetters("after InitRanges", object, ranges, COUNT(ranges));
}

/* Slot 54 destroys in place and returns the object; with either flag the
 * static object must stay usable. */
static void CheckSlot54KeepsObject(Host* host, const char* when) {
    DriverObject* object = host->object;
    char name[120];
    /* In the Microsoft C++ convention bit 0 of the flags asks a deleting destructor to free the
       memory too. The object does not come from the heap, so flag 1 must not free it. */
    for (uint32_t flags = 0; flags <= 1; ++flags) {
        snprintf(name, sizeof name, "%s: slot 54 with flags %u returns the object", when,
                 (unsigned)flags);
        CheckSameAddress(name, CallPointerU32(object, kSlotDeletingDestructor, flags), object);
    }
    DriverObject* again = NULL;
    /* The export is asked again after the destructor ran twice; a new or null object would fail
       the address comparison. */
    host->library.getInterface(&again);
    snprintf(name, sizeof name, "%s: after slot 54 the export hands out the same object", when);
    CheckSameAddress(name, again, object);
    snprintf(name, sizeof name, "%s: after slot 54 the object still answers", when);
    CheckInt(name, CallI32(object, kSlotGetInterfaceVersion), kInterfaceVersion);
}

static void ScenarioLoad(const char* path) {
    DriverLibrary library;
    /* BringUp is not used here because it calls GetTTSInterface, and the version export has to be
       tried before that. */
    if (LoadWithBothExports(path, &library) != 0) return;
    CheckInt("GetTTSInterfaceVersion as the very first call", library.getVersion(),
             kInterfaceVersion);
    DriverObject* first = NULL;
    DriverObject* second = NULL;
    CheckInt("GetTTSInterface returns 0", library.getInterface(&first), 0);
    CheckInt("GetTTSInterface returns 0 again", library.getInterface(&second), 0);
    CheckTrue("GetTTSInterface hands out an object", first != NULL, "null");
    CheckSameAddress("two GetTTSInterface calls give the same object", second, first);
    /* The remaining checks call through the object, so they cannot run without one. */
    if (first == NULL) return;

    /* Copies the library struct so the shared helpers can take a Host. Both copies hold the same
       handle, and it is released once, through the local one below. */
    Host host = {library, first};
    CheckStateAfterLoad(&host, path);
    CheckFixedAnswers(first);
    CheckFormattersBeforeOpen(first);
    CheckCallbacksWithoutPort(first);
    CheckInt("Speak with the port closed returns 0", CallI32Text(first, kSlotSpeak, "hi"), 0);
    CheckInt("StopSpeech with the port closed returns 0", CallI32(first, kSlotStopSpeech), 0);
    CheckInitRanges(first);
    CheckSlot54KeepsObject(&host, "before Open");
    /* InitRanges set the maximum to 9 shortly before, so this shows that the destructor leaves the
       fields as they were. */
    CheckInt("after slot 54 the ranges are still set", CallU32(first, kSlotGetSpeedMax), 9);
    /* Judges the slot calls made up to here, so it belongs after the last one and before the
       unload. */
    CheckStackBalance();

    CheckInt("the library unloads", UnloadDriverLibrary(&library), 0);
    /* The host took one reference and gave it back. If the path is still mapped, something in the
       process holds the library. */
    CheckTrue("the loader has let the library go", !HostLibraryStillLoaded(path), "still mapped");
}

/* ---- scenario open: defaults, voices, formatters, settings ------------- */

static void CheckDefaultsAfterOpen(DriverObject* object) {
    /* Expected right after a successful Open and before CheckSettings changes some of them. The
       ranges and increments equal those InitRanges sets. */
    static const GetterCase defaults[] = {
        {"GetSpeed", kSlotGetSpeed, kResultI32, 6, NULL},
        {"GetVolume", kSlotGetVolume, kResultI32, 6, NULL},
        {"GetPitch", kSlotGetPitch, kResultU16, 50, NULL},
        {"GetPunctuation", kSlotGetPunctuation, kResultU16, 5, NULL},
        {"GetUpperCasePitchIncrement", kSlotGetUpperCasePitchIncrement, kResultU16, 40, NULL},
        {"GetSpeedMax", kSlotGetSpeedMax, kResultU32, 9, NULL},
        {"GetSpeedMin", kSlotGetSpeedMin, kResultU32, 0, NULL},
        {"GetPitchMax", kSlotGetPitchMax, kResultU16, 99, NULL},
        {"GetPitchMin", kSlotGetPitchMin, kResultU16, 0, NULL},
        {"GetVolumeMax", kSlotGetVolumeMax, kResultU32, 9, NULL},
        {"GetVolumeMin", kSlotGetVolumeMin, kResultU32, 0, NULL},
        {"GetSpeedIncrease", kSlotGetSpeedIncrease, kResultU32, 1, NULL},
        {"GetPitchIncrease", kSlotGetPitchIncrease, kResultU16, 1, NULL},
        {"GetVolumeIncrease", kSlotGetVolumeIncrease, kResultU32, 1, NULL},
        {"GetMinWordsInClause", kSlotGetMinWordsInClause, kResultI32, 10, NULL},
        {"GetMaxWordsInClause", kSlotGetMaxWordsInClause, kResultI32, 20, NULL},
        {"GetMaxIndexDiff", kSlotGetMaxIndexDiff, kResultI32, 10, NULL},
        {"GetWordsCapacity", kSlotGetWordsCapacity, kResultU16, 100, NULL},
        {"GetWordsForceSpeak", kSlotGetWordsForceSpeak, kResultU16, 50, NULL},
        {"GetWordsAverageLength", kSlotGetWordsAverageLength, kResultU16, 20, NULL},
        {"GetVoiceName", kSlotGetVoiceName, kResultText, 0, "Paul"},
        {"GetLanguage", kSlotGetLanguage, kResultText, 0, "English"},
        {"GetSynthName", kSlotGetSynthName, kResultText, 0, kSynthName},
    };
    CheckGetters("after Open", object, defaults, COUNT(defaults));
    CheckInt("after Open: useInternalVoices is 1", object->useInternalVoices, 1);

    /* The pointer is kept across the GetLanguage call on purpose. Both getters fill the same
       buffer, so it reads "Paul" first and "English" afterwards; a host must copy one answer
       before asking for the next. */
    const char* voiceName = CallText(object, kSlotGetVoiceName);
    CallText(object, kSlotGetLanguage);
    CheckText("GetVoiceName and GetLanguage share one answer buffer", voiceName, "English");
}

typedef struct VoiceCase {
    const char* name;
    int32_t speed;
    int32_t volume;
    uint16_t pitch;
} VoiceCase;

/* The order is part of the expectation: the position is the record number, the digit in the voice
   command, and what decides between names with the same beginning. */
static const VoiceCase kBuiltInVoices[] = {
    {"Paul", 6, 6, 50}, {"VADER", 6, 6, 10}, {"JIMMY", 7, 6, 60}, {"MIKE", 6, 6, 40},
    {"DAVE", 6, 6, 50}, {"Kit", 6, 6, 60},   {"RANDY", 6, 6, 15}, {"ROBERT", 6, 6, 98},
};

/* The record behind a name pointer, laid out as the host compiles it. */
static const VoiceRecordView* RecordOf(const char* name) {
    /* Steps back from the name to the start of its record. On i686 the offset is 148 (0x94), so a
       name at 0x1094 belongs to a record at 0x1000. Valid only for pointers that EnumerateVoices
       handed out, never for a copied name. */
    return (const VoiceRecordView*)(name - offsetof(VoiceRecordView, name));
}

static void CheckEnumeratedVoices(DriverObject* object) {
    const char* sentinel = "untouched";
    const char* names[kVoiceRecords];
    /* All entries point to one known string, so an entry the driver did not write is recognised by
       its address. */
    for (size_t i = 0; i < kVoiceRecords; ++i) names[i] = sentinel;
    uint16_t count = 0;
    CheckInt("EnumerateVoices returns 0",
             CallEnumerate(object, kSlotEnumerateVoices, names, 0, &count), 0);
    CheckInt("EnumerateVoices counts the eight built-in voices", count, COUNT(kBuiltInVoices));
    CheckSameAddress("EnumerateVoices leaves entry 8 untouched", names[8], sentinel);
    /* Also bounded by the reported count: an entry that was not filled still holds the sentinel,
       and RecordOf would step in front of that string. */
    for (size_t i = 0; i < COUNT(kBuiltInVoices) && i < count; ++i) {
        const VoiceCase* want = &kBuiltInVoices[i];
        const VoiceRecordView* record = RecordOf(names[i]);
        /* The wanted command is byte 1, the record number as one digit, then 'O'. Record 5 gives
           byte 1 and "5O". One digit is enough for records 0 to 9. */
        char label[96], command[4] = {0x01, (char)('0' + i), 'O', 0};
        snprintf(label, sizeof label, "voice %zu is named %s", i, want->name);
        CheckText(label, names[i], want->name);
        snprintf(label, sizeof label, "voice %zu: the name points into record %zu", i, i);
        /* The name must lie inside the object's own table, not in a copy, since the fields after
           it are read through the same pointer. */
        CheckSameAddress(label, names[i], object->voices[i].name);
        snprintf(label, sizeof label, "voice %zu: command behind the name", i);
        CheckText(label, record->command, command);
        /* The three numbers are compared as one text, so a failed check shows them all together. */
        char got[64], wanted[64];
        snprintf(got, sizeof got, "speed %d volume %d pitch %u", (int)record->speed,
                 (int)record->volume, (unsigned)record->pitch);
        snprintf(wanted, sizeof wanted, "speed %d volume %d pitch %u", (int)want->speed,
                 (int)want->volume, (unsigned)want->pitch);
        snprintf(label, sizeof label, "voice %zu: speed, volume, pitch behind the name", i);
        CheckText(label, got, wanted);
        snprintf(label, sizeof label, "voice %zu: synthName copied into the record", i);
        CheckText(label, record->synthName, kSynthName);
    }
}

typedef struct LookupCase {
    const char* query;
    DriverSlot slot;
    int64_t want;
} LookupCase;

static void CheckVoiceLookups(DriverObject* object) {
    /* The match ignores case and takes the query as the beginning of a name. "R" fits RANDY
       (record 6, pitch 15) and ROBERT (record 7, pitch 98), and the first one wins. "Paulo" is
       longer than "Paul" and so finds nothing. */
    static const LookupCase lookups[] = {
        {"jimmy", kSlotGetVoiceSpeed, 7},
        {"ROBERT", kSlotGetVoicePitch, 98},
        {"Kit", kSlotGetVoiceVolume, 6},
        {"R", kSlotGetVoicePitch, 15}, /* the lowest-numbered match wins */
        {"", kSlotGetVoicePitch, 50},  /* the empty query matches the first voice */
        {"Paulo", kSlotGetVoicePitch, 0xFFFF},
        {"nobody", kSlotGetVoiceSpeed, -1},
        {"nobody", kSlotGetVoiceVolume, -1},
    };
    for (size_t i = 0; i < COUNT(lookups); ++i) {
        const LookupCase* c = &lookups[i];
        char label[96];
        snprintf(label, sizeof label, "slot %d with \"%s\"", (int)c->slot, c->query);
        /* The pitch slot returns 16 bits, so an unknown voice reads as 0xFFFF (65535) there and as
           -1 from the two 32-bit slots. */
        const int64_t got = c->slot == kSlotGetVoicePitch
                                ? (int64_t)CallU16Text(object, c->slot, c->query)
                                : (int64_t)CallI32Text(object, c->slot, c->query);
        CheckInt(label, got, c->want);
    }
    /* Kit is record 5, so the command is byte 1 and "5O", although the query is in lower case. */
    const char* reply = CallTextText(object, kSlotMakeVoiceCommand, "kit");
    CheckText("MakeVoiceCommand(\"kit\")", reply,
              "\x01"
              "5O");
    CheckSameAddress("MakeVoiceCommand answers in replyBuffer", reply, object->replyBuffer);
    CheckText("MakeVoiceCommand(\"zz\") is empty",
              CallTextText(object, kSlotMakeVoiceCommand, "zz"), "");
}

typedef struct FormatCase {
    DriverSlot slot;
    uint32_t value;
    const char* want;
} FormatCase;

static void CheckFormattersAfterOpen(DriverObject* object) {
    /* Needs the ranges that Open set. Speed 12 clamps to 9 and pitch 100 to 99. Pitch 0x00070005
       is cut to 16 bits first and gives 05. Index marks are not clamped but keep two digits: 65535
       gives 35, and 0x00010000 cut to 16 bits gives 00. */
    static const FormatCase cases[] = {
        {kSlotMakeSpeedCommand, 5,
         "\x01"
         "5s"},
        {kSlotMakeSpeedCommand, 12,
         "\x01"
         "9s"},
        {kSlotMakeSpeedCommand, 0xFFFFFFFFu,
         "\x01"
         "9s"}, /* unsigned: -1 is large */
        {kSlotMakeVolumeCommand, 3,
         "\x01"
         "3v"},
        {kSlotMakeVolumeCommand, 10,
         "\x01"
         "9v"},
        {kSlotMakePitchCommand, 7,
         "\x01"
         "07p"},
        {kSlotMakePitchCommand, 100,
         "\x01"
         "99p"},
        {kSlotMakePitchCommand, 0x00070005u,
         "\x01"
         "05p"}, /* only the low 16 bits */
        {kSlotMakeIndexCommand, 5,
         "\x01"
         "05i"},
        {kSlotMakeIndexCommand, 123,
         "\x01"
         "23i"},
        {kSlotMakeIndexCommand, 65535,
         "\x01"
         "35i"},
        {kSlotMakeIndexCommand, 0x00010000u,
         "\x01"
         "00i"},
    };
    for (size_t i = 0; i < COUNT(cases); ++i) {
        char label[80];
        snprintf(label, sizeof label, "slot %d with %" PRIu32, (int)cases[i].slot, cases[i].value);
        CheckText(label, CallTextU32(object, cases[i].slot, cases[i].value), cases[i].want);
    }
}

/* Several values lie above 65535 to show which fields are cut to 16 bits: 65586 is 65536 + 50,
   70001 is 65536 + 4465, and 65557 is 65536 + 21. Language and MinWordsInClause are left out so
   that absent keys are tested too. */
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

static int WriteSettingsFile(const char* path) {
    /* Binary mode writes the text byte for byte, with plain "\n" line ends on Windows as well. */
    FILE* file = fopen(path, "wb");
    if (file == NULL) return -1;
    const int ok = fputs(kSettingsText, file) >= 0;
    /* The file is closed even when fputs failed, and the result of fclose counts, because buffered
       text may reach the disk only then. */
    return fclose(file) == 0 && ok ? 0 : -1;
}

static void CheckSettings(DriverObject* object, const char* directory) {
    char path[600], missing[600];
    /* The directory's own style decides: one that contains a backslash gets a backslash, and
       "/tmp" becomes "/tmp/settings.ini". */
    const char separator = strchr(directory, '\\') != NULL ? '\\' : '/';
    snprintf(path, sizeof path, "%s%csettings.ini", directory, separator);
    snprintf(missing, sizeof missing, "%s%cno-such-settings.ini", directory, separator);
    if (WriteSettingsFile(path) != 0) {
        CheckTrue("the host can write a settings file", 0, path);
        return;
    }
    CheckInt("ReadSettings returns 0", CallI32Text(object, kSlotReadSettings, path), 0);
    /* The two absent keys must still answer what Open had set, "English" and 10. GetMaxIndexDiff
       returns its full 70000, unlike the 16-bit getters around it. */
    static const GetterCase read[] = {
        {"GetVolume", kSlotGetVolume, kResultI32, 4, NULL},
        {"GetSpeed", kSlotGetSpeed, kResultI32, 3, NULL},
        {"GetPitch answers the low 16 bits of 65586", kSlotGetPitch, kResultU16, 50, NULL},
        {"GetPunctuation keeps the low 16 bits", kSlotGetPunctuation, kResultU16, 4465, NULL},
        {"GetVoiceName", kSlotGetVoiceName, kResultText, 0, "Kit"},
        {"GetLanguage (absent key)", kSlotGetLanguage, kResultText, 0, "English"},
        {"GetSpeedIncrease widens 65535 without sign", kSlotGetSpeedIncrease, kResultU32, 65535,
         NULL},
        {"GetPitchIncrease", kSlotGetPitchIncrease, kResultU16, 3, NULL},
        {"GetMaxIndexDiff keeps all 32 bits", kSlotGetMaxIndexDiff, kResultI32, 70000, NULL},
        {"GetWordsAverageLength keeps the low 16 bits", kSlotGetWordsAverageLength, kResultU16, 21,
         NULL},
        {"GetMinWordsInClause (absent key)", kSlotGetMinWordsInClause, kResultI32, 10, NULL},
    };
    CheckGetters("after ReadSettings", object, read, COUNT(read));
    /* Read from the field itself: 65586 is stored whole, and only the 16-bit getter reduces it to
       50. */
    CheckInt("after ReadSettings: pitch holds all 32 bits", object->pitch, 65586);
    CheckInt("after ReadSettings: useInternalVoices 1", object->useInternalVoices, 1);

    /* InitRanges puts the increments back, 65535 and 3 both to 1, but must not touch a setting
       such as the speed of 3. */
    CallI32(object, kSlotInitRanges);
    static const GetterCase ranges[] = {
        {"GetSpeedIncrease back to 1", kSlotGetSpeedIncrease, kResultU32, 1, NULL},
        {"GetPitchIncrease back to 1", kSlotGetPitchIncrease, kResultU16, 1, NULL},
        {"GetSpeed as read", kSlotGetSpeed, kResultI32, 3, NULL},
    };
    CheckGetters("InitRanges after ReadSettings", object, ranges, COUNT(ranges));

    /* A file that cannot be found still has one effect: useInternalVoices drops from 1 to 0, while
       the speed stays at 3 instead of going back to the default 6. */
    CallI32Text(object, kSlotReadSettings, missing);
    CheckInt("ReadSettings on a missing file: useInternalVoices 0", object->useInternalVoices, 0);
    CheckInt("ReadSettings on a missing file: GetSpeed unchanged", CallI32(object, kSlotGetSpeed),
             3);
}

static void ScenarioOpen(const char* path, const char* port, const char* missingPort,
                         const char* directory) {
    Host host;
    if (BringUp(&host, path) != 0) return;
    DriverObject* object = host.object;

    /* The failing Open comes first, while the settings are still zero. Afterwards a speed of 0
       proves that no default was set; after a good Open it would be 6 either way. */
    CheckInt("Open on a port that does not exist returns 122", CallOpen(object, missingPort),
             kOpenFailed);
    CheckInt("a failed Open sets no default", CallI32(object, kSlotGetSpeed), 0);

    char portText[600];
    /* This Open gets the name as HostPortText writes it, and the second Open below gets the
       argument as it came, so both forms are tried. */
    HostPortText(port, portText, sizeof portText);
    CheckInt("Open on the port as this platform's hosts name it returns 0",
             CallOpen(object, portText), 0);
    CheckDefaultsAfterOpen(object);
    CheckEnumeratedVoices(object);
    CheckVoiceLookups(object);
    CheckFormattersAfterOpen(object);
    /* Comes after the other checks because it leaves changed values behind: speed 3, voice Kit and
       useInternalVoices 0. */
    CheckSettings(object, directory);

    CheckSlot54KeepsObject(&host, "after Open");
    CheckText("after slot 54 the fields are kept", CallText(object, kSlotGetSynthName), kSynthName);
    CheckInt("Open again after slot 54 returns 0", CallOpen(object, port), 0);
    /* The settings file had left the speed at 3, so 6 can come only from Open setting its defaults
       anew. */
    CheckInt("Open again restores the default speed", CallI32(object, kSlotGetSpeed), 6);
    CheckInt("Close returns 0", CallI32(object, kSlotClose), 0);
    /* Close must accept a port that is already closed. */
    CheckInt("a second Close returns 0", CallI32(object, kSlotClose), 0);
    uint16_t count = 0;
    const char* names[kVoiceRecords];
    CallEnumerate(object, kSlotEnumerateVoices, names, 0, &count);
    /* Closing the port does not empty the voice table: all eight voices are still counted. */
    CheckInt("after Close the voices are still listed", count, COUNT(kBuiltInVoices));
    CheckStackBalance();
}

/* ---- scenario speak: host texts out to the port ------------------------ */

enum { kResetSettleUs = 100000 };

/* Appends one piece of host text, made by the driver's formatters where the
 * piece is a command. Pieces: s=N p=N v=N i=N voice=NAME t=TEXT flush. */
static int AppendPiece(DriverObject* object, char* text, size_t size, const char* piece) {
    /* Stays NULL for a piece that matches no form, which the length test below turns into -1. */
    const char* made = NULL;
    const char* value = strchr(piece, '=');
    /* Parsed as 64 bits and then cut to 32, so both "4294967295" and "-1" give 0xFFFFFFFF. For
       voice= and t= pieces the number is not used. */
    const uint32_t number = value != NULL ? (uint32_t)strtoll(value + 1, NULL, 10) : 0;
    if (strncmp(piece, "s=", 2) == 0) made = CallTextU32(object, kSlotMakeSpeedCommand, number);
    if (strncmp(piece, "p=", 2) == 0) made = CallTextU32(object, kSlotMakePitchCommand, number);
    if (strncmp(piece, "v=", 2) == 0) made = CallTextU32(object, kSlotMakeVolumeCommand, number);
    if (strncmp(piece, "i=", 2) == 0) made = CallTextU32(object, kSlotMakeIndexCommand, number);
    if (strncmp(piece, "voice=", 6) == 0) {
        made = CallTextText(object, kSlotMakeVoiceCommand, piece + 6);
    }
    if (strncmp(piece, "t=", 2) == 0) made = piece + 2;
    if (strcmp(piece, "flush") == 0) made = CallText(object, kSlotGetFlushText);
    /* The >= keeps room for the terminating zero: 1000 characters plus 24 do not fit in 1024, but
       1000 plus 23 do. */
    if (made == NULL || strlen(text) + strlen(made) >= size) return -1;
    /* Copied at once, because a formatter's answer stands in the driver's own buffer and the next
       command may overwrite it. */
    strcat(text, made);
    return 0;
}

/* Open's reset, as the spy saw it: two packets at least the settle time apart. */
static void CheckResetWrites(int caseNumber) {
    /* The zero at the end belongs to each packet, so the packets are byte arrays compared by
       length, 3 and 4 bytes, and not strings. */
    static const uint8_t reset[] = {0x01, 0x40, 0x00};
    static const uint8_t mode[] = {0x01, 0x36, 0x42, 0x00};
    char label[96];
    /* Entries 0 and 1 are Open's because SpeakCase arms the spy just before it. A missing entry is
       passed on as NULL with length 0 and so fails its comparison. */
    const SpiedWrite* first = WriteSpyEntry(0);
    const SpiedWrite* second = WriteSpyEntry(1);
    snprintf(label, sizeof label, "case %d: Open writes the reset packet in one write", caseNumber);
    CheckBytes(label, first ? first->bytes : NULL, first ? first->length : 0, reset, sizeof reset);
    snprintf(label, sizeof label, "case %d: then the mode packet in one write", caseNumber);
    CheckBytes(label, second ? second->bytes : NULL, second ? second->length : 0, mode,
               sizeof mode);
    if (first != NULL && second != NULL) {
        snprintf(label, sizeof label, "case %d: the mode packet follows at least 100 ms later",
                 caseNumber);
        char why[64];
        snprintf(why, sizeof why, "%" PRIu64 " us apart", second->atUs - first->atUs);
        /* The times are taken as each write is recorded, so the difference includes the driver's
           wait between them. The subtraction relies on the first entry being the older one. */
        CheckTrue(label, second->atUs - first->atUs >= kResetSettleUs, why);
    }
}

/* One case: Open, speak the text, report every write after the reset to the
 * runner, which compares them with the packets it expects, then Close. */
static void SpeakCase(Host* host, int caseNumber, char** pieces, int pieceCount, const char* port) {
    DriverObject* object = host->object;
    char label[96];
    /* Armed before Open, so that the reset packets are recorded, and anew for each case, since
       arming clears the previous record. */
    if (WriteSpyStart(&host->library) != 0) {
        CheckTrue("the write spy is in place", 0, "cannot redirect the library's writes");
        return;
    }
    snprintf(label, sizeof label, "case %d: Open returns 0", caseNumber);
    CheckInt(label, CallOpen(object, port), 0);

    char text[1024] = "";
    int built = 0;
    /* A failed piece leaves -1 in built for good, while the later pieces are still tried. */
    for (int i = 0; i < pieceCount; ++i) built |= AppendPiece(object, text, sizeof text, pieces[i]);
    snprintf(label, sizeof label, "case %d: the host text is built", caseNumber);
    CheckTrue(label, built == 0, "a piece is malformed or the text too long");
    snprintf(label, sizeof label, "case %d: Speak returns 0", caseNumber);
    CheckInt(label, CallI32Text(object, kSlotSpeak, text), 0);
    /* Disarmed before Close, so what is listed below stems from Open and Speak. */
    WriteSpyStop();

    CheckResetWrites(caseNumber);
    /* Skips the two reset writes that CheckResetWrites has just judged. */
    for (size_t i = 2; i < WriteSpyCount(); ++i) {
        const SpiedWrite* entry = WriteSpyEntry(i);
        char hex[200];
        /* length is what the library asked to write, while at most kSpiedWriteBytes are kept, so
           the smaller of the two bounds the read. */
        FormatHex(hex, sizeof hex, entry->bytes,
                  entry->length < kSpiedWriteBytes ? entry->length : kSpiedWriteBytes);
        Note("write %d %s", caseNumber, hex);
    }
    /* Tells the runner that the list of writes for this case is complete, even when there were
       none. */
    Note("end %d", caseNumber);
    snprintf(label, sizeof label, "case %d: Close returns 0", caseNumber);
    CheckInt(label, CallI32(object, kSlotClose), 0);
}

static void ScenarioSpeak(const char* path, const char* port, char** args, int argCount) {
    Host host;
    if (BringUp(&host, path) != 0) return;
    int caseNumber = 1;
    int start = 0;
    /* Runs one step past the last argument to speak the final group, which has no "--" after it.
       With "s=5 t=hi -- t=yo", i = 2 speaks the first two pieces and i = 4 the last one. The end
       test comes first, so strcmp never sees args[argCount]. */
    for (int i = 0; i <= argCount; ++i) {
        if (i == argCount || strcmp(args[i], "--") == 0) {
            SpeakCase(&host, caseNumber++, args + start, i - start, port);
            start = i + 1;
        }
    }
    CheckStackBalance();
}

/* ---- scenario index: marks from the port to the host's callback -------- */

enum {
    kIndexWaitUs = 10000000, /* for all marks to come in */
    kIdlePolls = 20,
    kIdlePollLimitUs = 50000, /* a poll with nothing waiting must not block */
    kNotifyRounds = 1000
};
static const char kAfterTheMarks[] = "goes on";

/* Waits for the runner's go-ahead on standard input; 0 when it came. */
static int WaitForRunner(const char* checkpoint) {
    char line[64];
    Note("checkpoint %s", checkpoint);
    /* Blocks until the runner answers. End of input or any line that does not begin with "go"
       gives -1, so a runner that has gone away does not leave the host waiting. */
    return fgets(line, sizeof line, stdin) != NULL && strncmp(line, "go", 2) == 0 ? 0 : -1;
}

static void CheckMarks(char** wanted, int wantCount) {
    /* Compares the totals first, since the loop below looks just at the part that wanted and
       received marks have in common. */
    CheckInt("one report per mark", (int64_t)reportCount, wantCount);
    int valuesMatch = 1, userDataMatches = 1;
    char why[120] = "all as expected";
    for (int i = 0; i < wantCount && i < (int)reportCount && i < kMaxReports; ++i) {
        const uint32_t want = (uint32_t)strtoul(wanted[i], NULL, 10);
        /* The valuesMatch test keeps the text of the first mismatch; after one lost mark all later
           ones would differ as well. */
        if (reportedIndex[i] != want && valuesMatch) {
            valuesMatch = 0;
            snprintf(why, sizeof why, "report %d is %" PRIu32 ", want %" PRIu32, i,
                     reportedIndex[i], want);
        }
        if (reportedUserData[i] != kUserData) userDataMatches = 0;
    }
    CheckTrue("the widened marks arrive in order", valuesMatch, why);
    CheckTrue("every report carries the user data", userDataMatches, "wrong user data");
}

static void CheckIdlePolls(DriverObject* object) {
    /* The marks are already counted in reportCount, so only the growth from here on belongs to the
       idle polls. */
    const size_t before = reportCount;
    uint64_t slowest = 0;
    for (int i = 0; i < kIdlePolls; ++i) {
        const uint64_t start = HostNowUs();
        CallI32(object, kSlotPollIndex);
        const uint64_t took = HostNowUs() - start;
        /* The slowest poll is judged, not the average, because a single blocking call is enough to
           hold up a host. */
        if (took > slowest) slowest = took;
    }
    char why[64];
    snprintf(why, sizeof why, "slowest took %" PRIu64 " us", slowest);
    CheckTrue("a poll with nothing waiting returns within a few ms", slowest < kIdlePollLimitUs,
              why);
    CheckInt("a poll with nothing waiting reports nothing", (int64_t)(reportCount - before), 0);
}

/* Many NotifyHost calls through the same callback: the host's frame must
 * survive them whole, whichever convention the callback has. */
static void CheckManyNotifications(DriverObject* object, const char* convention) {
    /* Volatile makes the compiler really store and reload these values. Each one differs, so a
       shifted frame is noticed as well as an overwritten one. */
    volatile uint32_t canary[8];
    for (int i = 0; i < 8; ++i) canary[i] = 0xA5A50000u + (uint32_t)i;
    /* At the top of each round the stack pointer must be back at this value. On i686 a driver that
       misjudged who removes the callback's two arguments could move it by 8 bytes a call. */
    const uintptr_t stackAtStart = HostStackPointer();
    int stackMoved = 0, answersMatch = 1;
    for (uint32_t round = 0; round < kNotifyRounds; ++round) {
        if (HostStackPointer() != stackAtStart) stackMoved = 1;
        /* The values start at 0x10000, so one cut to 16 bits gives a wrong answer. In round 5 the
           callback gets 0x10005 and must answer 0x5A5B0005. These calls add to reportCount too,
           which is why the marks are checked before them. */
        const int32_t answer = CallI32U32(object, kSlotNotifyHost, 0x10000u + round);
        if (answer != (int32_t)((0x10000u + round) ^ kCallbackResultMask)) answersMatch = 0;
    }
    int canariesIntact = 1;
    for (int i = 0; i < 8; ++i) canariesIntact &= canary[i] == 0xA5A50000u + (uint32_t)i;
    char label[120];
    snprintf(label, sizeof label, "%s: NotifyHost returns the callback's answer every time",
             convention);
    CheckTrue(label, answersMatch, "an answer differed");
    snprintf(label, sizeof label, "%s: the host's locals are intact after %d notifications",
             convention, kNotifyRounds);
    CheckTrue(label, canariesIntact, "a local changed");
    if (kHostChecksStack) {
        snprintf(label, sizeof label, "%s: the host's stack pointer is unchanged", convention);
        CheckTrue(label, !stackMoved, "moved during the notifications");
    }
}

static void ScenarioIndex(const char* path, const char* port, const char* convention, char** wanted,
                          int wantCount) {
    Host host;
    if (BringUp(&host, path) != 0) return;
    DriverObject* object = host.object;
    const AnyFunction callback = CallbackFor(convention);
    if (callback == NULL) {
        CheckTrue("the callback convention is known", 0, convention);
        return;
    }
    CheckInt("Open returns 0", CallOpen(object, port), 0);
    /* Registered before the runner is told to send, so no mark can arrive while there is nobody to
       report it to. */
    CheckInt("SetIndexCallback returns 0", CallSetIndexCallback(object, callback, kUserData), 0);
    if (WaitForRunner("marks") != 0) {
        CheckTrue("the runner sent the marks", 0, "no go-ahead");
        return;
    }
    /* Each poll reads at most one mark; poll until all have come or time runs out. */
    const uint64_t deadline = HostNowUs() + kIndexWaitUs;
    /* The results are ORed together, so one nonzero answer among many polls still fails the check. */
    int32_t pollResults = 0;
    /* reportCount rises inside CallI32, when the driver calls back. The loop ends with the last
       wanted mark, so a surplus one stays on the line and is caught by CheckIdlePolls. */
    while ((int)reportCount < wantCount && HostNowUs() < deadline) {
        pollResults |= CallI32(object, kSlotPollIndex);
    }
    CheckInt("PollIndex returns 0", pollResults, 0);
    CheckMarks(wanted, wantCount);
    /* Needs a line with no marks waiting, and so has to follow the loop that reads them. */
    CheckIdlePolls(object);
    CheckManyNotifications(object, convention);
    /* The marks held 17 and 19 (XON and XOFF): the runner checks that this
     * text still reaches the line after them. */
    CheckInt("Speak after the marks returns 0", CallI32Text(object, kSlotSpeak, kAfterTheMarks), 0);
    /* Before the stop's purge can take the text off the line unread. */
    if (WaitForRunner("spoken") != 0) {
        CheckTrue("the runner read the text after the marks", 0, "no go-ahead");
        return;
    }
    CheckInt("StopSpeech returns 0", CallI32(object, kSlotStopSpeech), 0);
    CheckInt("Close returns 0", CallI32(object, kSlotClose), 0);
    CheckStackBalance();
}

/* ---- scenario bad-input: null pointers and ports that are none ---------- */

/* A host that passes no pointer where one is expected, and port names that
 * are no serial port: the nearest harmless answers, no crash, and nothing
 * written anywhere. The runner checks the file and the line afterwards. */
static void ScenarioBadInput(const char* path, const char* port, const char* plainFile,
                             const char* nullDevice) {
    Host host;
    if (BringUp(&host, path) != 0) return;
    DriverObject* object = host.object;

    /* Repeated after Open, because Speak can take a different way once a port is there. */
    CheckInt("Speak(NULL) before Open returns 0", CallI32Text(object, kSlotSpeak, NULL), 0);
    CheckInt("Open(NULL) returns 122", CallOpen(object, NULL), kOpenFailed);
    CheckInt("Open on a plain file returns 122", CallOpen(object, plainFile), kOpenFailed);
    CheckInt("Open on the null device returns 122", CallOpen(object, nullDevice), kOpenFailed);
    /* A good Open after three refused ones shows that the failures left the object usable. */
    CheckInt("Open on the port returns 0", CallOpen(object, port), 0);

    CheckInt("Speak(NULL) after Open returns 0", CallI32Text(object, kSlotSpeak, NULL), 0);
    CheckInt("ReadSettings(NULL) returns 0", CallI32Text(object, kSlotReadSettings, NULL), 0);
    /* No path differs from a path to no file: ScenarioOpen expects the flag to drop to 0 for a
       missing file, but here it must keep the 1 that Open set. */
    CheckInt("ReadSettings(NULL) reads nothing: useInternalVoices stays 1",
             object->useInternalVoices, 1);
    uint16_t count = 99;
    CheckInt("EnumerateVoices with no array returns 0",
             CallEnumerate(object, kSlotEnumerateVoices, NULL, 0, &count), 0);
    CheckInt("EnumerateVoices with no array still tells the count", count, COUNT(kBuiltInVoices));
    /* Zeroed, so an entry the driver does not fill is NULL rather than an arbitrary address. */
    const char* names[kVoiceRecords] = {0};
    CheckInt("EnumerateVoices with no count returns 0",
             CallEnumerate(object, kSlotEnumerateVoices, names, 0, NULL), 0);
    CheckText("EnumerateVoices with no count still fills the array", names[0], "Paul");
    CheckInt("EnumerateVoices with neither returns 0",
             CallEnumerate(object, kSlotEnumerateVoices, NULL, 0, NULL), 0);
    /* Set to 99 again, because it holds the number of voices by now and the next check must see a
       fresh 0. */
    count = 99;
    CheckInt("EnumerateLanguages with no array returns 0",
             CallEnumerate(object, kSlotEnumerateLanguages, NULL, 0, &count), 0);
    CheckInt("EnumerateLanguages with no array tells the count", count, 0);
    CheckInt("EnumerateLanguages with neither returns 0",
             CallEnumerate(object, kSlotEnumerateLanguages, NULL, 0, NULL), 0);
    /* NULL is not treated like the empty text, which CheckVoiceLookups expects to match the first
       voice. */
    CheckInt("GetVoiceSpeed(NULL) is an unknown voice",
             CallI32Text(object, kSlotGetVoiceSpeed, NULL), -1);
    CheckInt("GetVoiceVolume(NULL) is an unknown voice",
             CallI32Text(object, kSlotGetVoiceVolume, NULL), -1);
    CheckInt("GetVoicePitch(NULL) is an unknown voice",
             CallU16Text(object, kSlotGetVoicePitch, NULL), 0xFFFF);
    CheckText("MakeVoiceCommand(NULL) is empty", CallTextText(object, kSlotMakeVoiceCommand, NULL),
              "");
    CheckInt("Close returns 0", CallI32(object, kSlotClose), 0);
    CheckStackBalance();
}

/* ---- scenario unload: the port goes with the library ------------------- */

static void ScenarioUnload(const char* path, const char* port) {
    Host host;
    if (BringUp(&host, path) != 0) return;
    CheckInt("Open returns 0", CallOpen(host.object, port), 0);
    if (WaitForRunner("opened") != 0) {
        CheckTrue("the runner looked at the open port", 0, "no go-ahead");
        return;
    }
    /* There is no Close before this on purpose: unloading alone has to release the port. */
    CheckInt("the library unloads with the port open", UnloadDriverLibrary(&host.library), 0);
    CheckTrue("the loader has let the library go", !HostLibraryStillLoaded(path), "still mapped");
    /* Keeps the process alive while the runner looks at the port. If it ended first, the system
       would close the port itself and hide one that the library had left open. */
    if (WaitForRunner("unloaded") != 0) {
        CheckTrue("the runner looked at the port after unload", 0, "no go-ahead");
    }
}

/* ---- scenario stall: a far end that holds the line or hangs up -------- */

/* Hang guards, well above the bounds the driver keeps (a Speak: its
 * packets' wire time + 300 ms, 0.6 s for the longest packet; a stop: 5 ms
 * for the cancel + 9 ms of retries; a Close: 20 ms to drain; a poll: the
 * 2 ms read time-out) and far below what the retry rules alone would cost
 * (seconds to minutes), so that a busy machine never trips them. */
enum {
    /* In microseconds: 2 s against at most about 0.6 s for a Speak, and 0.5 s against at most some
       20 ms for the other calls. */
    kSpeakGuardUs = 2000000,
    kQuickCallGuardUs = 500000,
    /* One sentence is 96 characters: 1000 of them make 96000 bytes, and 120 make 11520, so both
       counts exceed the buffers named beside them. */
    kMostSentences = 1000,      /* more than the pty's 20 KB buffer and the driver's 8 KB */
    kSentencesAfterState = 120, /* more than the 8 KB the driver keeps */
    kPollsAfterState = 20
};

/* The slowest of a kind of call, and which one it was. */
typedef struct Slowest {
    /* Starts at 0 and only grows, so one variable has to be used per kind of call. */
    uint64_t us;
    int which;
} Slowest;

static int32_t TimedCall(Slowest* slowest, int which, DriverObject* object, DriverSlot slot,
                         const char* text) {
    const uint64_t start = HostNowUs();
    /* text chooses the form of the call: NULL means a slot without arguments. A slot that takes a
       text therefore cannot be timed with a null one. */
    const int32_t result = text != NULL ? CallI32Text(object, slot, text) : CallI32(object, slot);
    const uint64_t took = HostNowUs() - start;
    if (took > slowest->us) {
        slowest->us = took;
        slowest->which = which;
    }
    return result;
}

static void CheckWithinGuard(const char* name, const Slowest* slowest, uint64_t guardUs) {
    char why[96];
    snprintf(why, sizeof why, "call %d took %" PRIu64 " us", slowest->which, slowest->us);
    CheckTrue(name, slowest->us < guardUs, why);
    /* The time is noted when the check passes too, so the runner's log shows how near the guard a
       call came. */
    Note("slowest %s: %" PRIu64 " us", name, slowest->us);
}

/* The runner changes the far end at "stalled" (KIND: it stops reading, it
 * stops the slave's output as CTS held low would, or it hangs up, which
 * takes the pty away) and the host goes on as a screen reader does: a stop
 * first, then sentence after sentence until the line state shows the
 * stall, more sentences than the driver keeps, polls, a stop, Close. */
static void ScenarioStall(const char* path, const char* port, const char* kind) {
    Host host;
    if (BringUp(&host, path) != 0) return;
    DriverObject* object = host.object;
    const int hangsUp = strcmp(kind, "hung-up") == 0;
    /* A far end that hangs up must show as a lost port; the other two kinds leave the port in
       place and must show as a device that does not answer. */
    const int32_t stalled = hangsUp ? kLineLost : kLineNotAnswering;
    CheckTrue("the library tells its line state", host.library.getLineState != NULL, "no export");
    /* This export is looked at in this scenario alone. LoadWithBothExports does not ask for it, so
       it has to be tested before the calls below. */
    if (host.library.getLineState == NULL) return;
    CheckInt("Open returns 0", CallOpen(object, port), 0);
    if (WaitForRunner("stalled") != 0) {
        CheckTrue("the runner stalled the line", 0, "no go-ahead");
        return;
    }
    Slowest firstStop = {0, 0};
    CheckInt("StopSpeech as the first call returns 0",
             TimedCall(&firstStop, 0, object, kSlotStopSpeech, NULL), 0);
    CheckWithinGuard("StopSpeech as the first call after the stall", &firstStop, kQuickCallGuardUs);

    Slowest speak = {0, 0};
    /* sinceState is -1 until the expected state is first seen, and from then on counts the
       sentences spoken after it. */
    int spoken = 0, sinceState = -1, results = 0;
    /* Ends 120 sentences after the state showed up, or after 1000 if it never does, so a driver
       that misses the stall cannot keep the host here. */
    while (spoken < kMostSentences && sinceState < kSentencesAfterState) {
        char sentence[128];
        snprintf(sentence, sizeof sentence,
                 "Sentence %04d is spoken while the far end of the line takes no bytes, so it "
                 "waits in the driver.",
                 spoken);
        results |= TimedCall(&speak, spoken, object, kSlotSpeak, sentence);
        ++spoken;
        /* The sentence at which the state is first seen takes the counter from -1 to 0. After that
           the left side is true and the state is not asked again. Seen after sentence 40, the loop
           ends at 160, and the note gives 160 - 120 = 40. */
        if (sinceState >= 0 || host.library.getLineState() == stalled) ++sinceState;
    }
    Note("sentences spoken: %d, the state seen after %d", spoken, spoken - sinceState);
    CheckInt("every Speak returns 0", results, 0);
    /* Asked once more after the loop: the state must have lasted through the further sentences,
       not just shown up for a moment. */
    CheckInt(hangsUp ? "the line state shows the port lost"
                     : "the line state shows the device not answering",
             host.library.getLineState(), stalled);
    CheckWithinGuard("every Speak on the stalled line", &speak, kSpeakGuardUs);

    /* Each kind of call has its own record, so a slow one is reported under its own name and
       judged by its own guard. */
    Slowest poll = {0, 0}, stop = {0, 0}, close = {0, 0};
    for (int i = 0; i < kPollsAfterState; ++i) {
        TimedCall(&poll, i, object, kSlotPollIndex, NULL);
    }
    CheckWithinGuard("every PollIndex on the stalled line", &poll, kQuickCallGuardUs);
    CheckInt("StopSpeech returns 0", TimedCall(&stop, 0, object, kSlotStopSpeech, NULL), 0);
    CheckWithinGuard("StopSpeech on the stalled line", &stop, kQuickCallGuardUs);
    CheckInt("Close returns 0", TimedCall(&close, 0, object, kSlotClose, NULL), 0);
    CheckWithinGuard("Close on the stalled line", &close, kQuickCallGuardUs);
    /* Close has to replace the lost or not-answering state, so a host does not take an old fault
       for the present one. */
    CheckInt("after Close the line state is closed", host.library.getLineState(), kLineClosed);
    if (WaitForRunner("closed") != 0) {
        CheckTrue("the runner looked at the closed port", 0, "no go-ahead");
    }
    CheckStackBalance();
}

/* ---- main -------------------------------------------------------------- */

static int Usage(void) {
    fputs(
        "usage: raw-host LIB load\n"
        "       raw-host LIB open PORT MISSING_PORT DIR\n"
        "       raw-host LIB speak PORT PIECE... [-- PIECE...]...\n"
        "       raw-host LIB index PORT cdecl|stdcall WANT...\n"
        "       raw-host LIB unload PORT\n"
        "       raw-host LIB bad-input PORT PLAIN_FILE NULL_DEVICE\n"
        "       raw-host LIB stall PORT stops-reading|output-stopped|hung-up\n",
        stderr);
    /* 2 stands for a wrong command line, where no scenario has run. */
    return 2;
}

int main(int argc, char** argv) {
    /* Set before anything is printed, so the runner reads the same bytes on each platform. */
    HostBinaryOutput(stdout);
    HostBinaryOutput(stderr);
    /* The library and the scenario name are needed before the comparisons below may read argv[2]. */
    if (argc < 3) return Usage();
    const char* library = argv[1];
    const char* scenario = argv[2];
    /* argc counts the program, LIB and the scenario name as well, so speak needs 5 for one piece
       and index 6 for one mark. A known name with the wrong number of arguments falls through to
       the usage text. */
    if (strcmp(scenario, "load") == 0 && argc == 3) {
        ScenarioLoad(library);
    } else if (strcmp(scenario, "open") == 0 && argc == 6) {
        ScenarioOpen(library, argv[3], argv[4], argv[5]);
    } else if (strcmp(scenario, "speak") == 0 && argc >= 5) {
        ScenarioSpeak(library, argv[3], argv + 4, argc - 4);
    } else if (strcmp(scenario, "index") == 0 && argc >= 6) {
        ScenarioIndex(library, argv[3], argv[4], argv + 5, argc - 5);
    } else if (strcmp(scenario, "unload") == 0 && argc == 4) {
        ScenarioUnload(library, argv[3]);
    } else if (strcmp(scenario, "bad-input") == 0 && argc == 6) {
        ScenarioBadInput(library, argv[3], argv[4], argv[5]);
    } else if (strcmp(scenario, "stall") == 0 && argc == 5) {
        ScenarioStall(library, argv[3], argv[4]);
    } else {
        return Usage();
    }
    /* Scenarios return nothing, even when they stop early. Their checks have gone into the report,
       and the exit code comes from there. */
    return FinishReport();
}
