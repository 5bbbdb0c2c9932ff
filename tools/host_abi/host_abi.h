/* The driver's binary interface as a host sees it, written down from the
 * host's side only: load the library by path, get the driver object (a
 * pointer to a table of 58 operations, then the fields in declared order with
 * natural alignment) and call any operation by slot number. Nothing here
 * comes from the driver's own headers, so a slip on either side shows as a
 * failed check, not as two copies of the same mistake.
 *
 * On 32-bit Windows the operations are thiscall (object in ECX, arguments on
 * the stack, popped by the callee) and the host's callbacks are cdecl or
 * stdcall; elsewhere a member function is an ordinary function with the
 * object as its first argument.
 *
 * Divisions: calling conventions; constants and slot numbers; the object's
 * layout; the exports and loading the library; calls by slot; the stack
 * check. */
#ifndef NIVORA_HOST_ABI_H
#define NIVORA_HOST_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- calling conventions ------------------------------------------------ */

#if defined(_WIN32) && defined(__i386__)
#define HOST_THISCALL __attribute__((thiscall))
#else
#define HOST_THISCALL
#endif

#if defined(__i386__)
#define HOST_CDECL __attribute__((cdecl))
#define HOST_STDCALL __attribute__((stdcall))
#else
#define HOST_CDECL
#define HOST_STDCALL
#endif

/* Whether this build has two callback conventions that differ (cdecl and
 * stdcall), and whether a slot call can see the stack pointer move: both only
 * where arguments travel on the stack. */
#if defined(__i386__)
enum { kHostHasStdcall = 1, kHostChecksStack = 1 };
#else
enum { kHostHasStdcall = 0, kHostChecksStack = 0 };
#endif

/* ---- constants and slot numbers ----------------------------------------- */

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

typedef enum DriverSlot {
    kSlotGetSpeed = 0,
    kSlotGetVolume = 1,
    kSlotGetPitch = 2,
    kSlotGetPunctuation = 3,
    kSlotGetUpperCasePitchIncrement = 4,
    kSlotGetVoiceName = 5,
    kSlotGetLanguage = 6,
    kSlotGetSpeedMax = 7,
    kSlotGetSpeedMin = 8,
    kSlotGetPitchMax = 9,
    kSlotGetPitchMin = 10,
    kSlotGetVolumeMax = 11,
    kSlotGetVolumeMin = 12,
    kSlotMakeIndexCommand = 13,
    kSlotMakeVoiceCommand = 14,
    kSlotMakeSpeedCommand = 15,
    kSlotMakePitchCommand = 16,
    kSlotMakeVolumeCommand = 17,
    kSlotMakeAuxCommand = 18,
    kSlotGetFlushText = 19,
    kSlotGetSpeedIncrease = 20,
    kSlotGetPitchIncrease = 21,
    kSlotGetVolumeIncrease = 22,
    kSlotGetMinWordsInClause = 23,
    kSlotGetMaxWordsInClause = 24,
    kSlotGetMaxIndexDiff = 25,
    kSlotGetWordsForceSpeak = 26,
    kSlotGetAuxSetting = 27,
    kSlotGetWordsAverageLength = 28,
    kSlotSpeak = 29,
    kSlotStopSpeech = 30,
    kSlotAuxControlA = 31,
    kSlotAuxControlB = 32,
    kSlotSetIndexCallback = 33,
    kSlotPollIndex = 34,
    kSlotEnumerateVoices = 35,
    kSlotGetVoicePitch = 36,
    kSlotGetVoiceVolume = 37,
    kSlotGetVoiceSpeed = 38,
    kSlotGetSynthName = 39,
    kSlotOpen = 40,
    kSlotClose = 41,
    kSlotQueryAuxA = 42,
    kSlotAuxNotify = 43,
    kSlotEnumerateLanguages = 44,
    kSlotQueryAuxCode = 45,
    kSlotSetHostOptionA = 46,
    kSlotQueryHostOptionA = 47,
    kSlotSetHostOptionB = 48,
    kSlotQueryHostOptionB = 49,
    kSlotReadSettings = 50,
    kSlotQueryAuxB = 51,
    kSlotInitRanges = 52,
    kSlotBuildVoiceTable = 53,
    kSlotDeletingDestructor = 54,
    kSlotGetWordsCapacity = 55,
    kSlotGetInterfaceVersion = 56,
    kSlotNotifyHost = 57
} DriverSlot;

/* ---- the object's layout ------------------------------------------------ */

/* Any entry of the table, or any callback; converted to its real type at the
 * call. */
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

/* The offsets a 32-bit host compiles against are checked in host_abi.c. */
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

/* The host's index function, (user data, index) -> the value NotifyHost hands
 * back, in the two conventions a 32-bit host may register. */
typedef int32_t(HOST_CDECL* CdeclIndexCallback)(uint32_t userData, uint32_t index);
typedef int32_t(HOST_STDCALL* StdcallIndexCallback)(uint32_t userData, uint32_t index);

/* ---- the exports and loading the library -------------------------------- */

/* Plain C functions in both libraries. GetTTSInterface stores the object's
 * address through its argument and returns 0. */
typedef int32_t (*GetInterfaceExport)(DriverObject** result);
typedef int32_t (*GetVersionExport)(void);
/* Diagnostic exports for tools, not part of what a screen reader uses: the
 * state of the line, one of the LineState values; and why the last opening
 * of the port failed, in words a user can act on, written into `text` (cut to
 * `size` bytes, always terminated), empty after one that succeeded; it
 * returns the length of the whole text. */
typedef int32_t (*GetLineStateExport)(void);
typedef int32_t (*GetOpenProblemExport)(char* text, uint32_t size);

typedef enum LineState {
    kLineClosed = 0,
    kLineAnswering = 1,
    kLineNotAnswering = 2, /* a write gave up; writes are tried once, briefly */
    kLineLost = 3,         /* the port went away; it is opened again by its name */
} LineState;

/* A loaded library and its exports; an export the library lacks is NULL. */
typedef struct DriverLibrary {
    void* handle;
    GetInterfaceExport getInterface;
    GetVersionExport getVersion;
    GetLineStateExport getLineState;
    GetOpenProblemExport getOpenProblem;
} DriverLibrary;

/* Loads the library at `path` as a host does and looks up its exports by
 * name. 0 when the library loaded; -1 with the loader's reason in `error`
 * (terminated, at most `errorSize` bytes) when it did not. */
int LoadDriverLibrary(const char* path, DriverLibrary* library, char* error, size_t errorSize);

/* Releases the library; its static driver object goes with it. 0 when the
 * loader accepted. */
int UnloadDriverLibrary(DriverLibrary* library);

/* The object GetTTSInterface hands out, or NULL when the library lacks the
 * export, or it fails or hands out none. */
DriverObject* GetDriverObject(const DriverLibrary* library);

/* ---- calls by slot ------------------------------------------------------ */

/* One function per shape of arguments and result, named result first, then
 * arguments. Each reads the entry from the object's own table, converts it
 * to the entry's type and calls it; a 16-bit result is read as 16 bits, as a
 * host must. */
int32_t CallI32(DriverObject* object, DriverSlot slot);
uint32_t CallU32(DriverObject* object, DriverSlot slot);
uint16_t CallU16(DriverObject* object, DriverSlot slot);
const char* CallText(DriverObject* object, DriverSlot slot);
const char* CallTextU32(DriverObject* object, DriverSlot slot, uint32_t value);
const char* CallTextText(DriverObject* object, DriverSlot slot, const char* text);
int32_t CallI32Text(DriverObject* object, DriverSlot slot, const char* text);
uint16_t CallU16Text(DriverObject* object, DriverSlot slot, const char* text);
int32_t CallI32U32(DriverObject* object, DriverSlot slot, uint32_t value);
void CallVoidI32(DriverObject* object, DriverSlot slot, int32_t value);
void CallVoidU32x3(DriverObject* object, DriverSlot slot, uint32_t a, uint32_t b, uint32_t c);
void* CallPointerU32(DriverObject* object, DriverSlot slot, uint32_t value);

/* EnumerateVoices and EnumerateLanguages: fill `names`, set `*count`; the
 * driver does not read `unused`. */
int32_t CallEnumerate(DriverObject* object, DriverSlot slot, const char** names, uint32_t unused,
                      uint16_t* count);

/* The slots with arguments of their own shape. `callback` is a
 * CdeclIndexCallback or StdcallIndexCallback (or NULL), passed as AnyFunction
 * so that either convention fits. */
int32_t CallSetIndexCallback(DriverObject* object, AnyFunction callback, uint32_t userData);
int32_t CallOpen(DriverObject* object, const char* port);

/* ---- the stack check ---------------------------------------------------- */

/* On i686 every call above also notes whether the stack pointer came back
 * where it was: a thiscall operation pops its own arguments, so one that
 * takes a different number of arguments than the host passes (or a callback
 * the driver calls without repairing the stack) leaves it moved.
 *
 * Whether every call so far left the stack pointer as it found it; the first
 * slot that did not is stored in *slot (-1 when none). Always true where
 * kHostChecksStack is 0. */
int SlotCallsKeptStack(int* slot);

/* The stack pointer of the caller, for checks of its own (0 where
 * kHostChecksStack is 0). */
uintptr_t HostStackPointer(void);

#ifdef __cplusplus
}
#endif

#endif
