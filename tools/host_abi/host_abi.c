/* Loading the driver library and calling its object by slot number; see
 * host_abi.h. The platform's loader is reached through host_platform.h. */
#include "host_abi.h"

#include "host_platform.h"

/* ---- the layout a 32-bit host compiles against --------------------------- */

#if defined(__i386__)
_Static_assert(offsetof(VoiceRecordView, name) == 148, "voice name");
/* The 256 bytes of `name` come before this field: 148 + 256 = 404. The 128 bytes of `command` then
   put extraBlock at 532. */
_Static_assert(offsetof(VoiceRecordView, command) == 404, "voice command");
_Static_assert(offsetof(VoiceRecordView, extraBlock) == 532, "voice extraBlock");
_Static_assert(offsetof(VoiceRecordView, speed) == 536, "voice speed");
_Static_assert(offsetof(VoiceRecordView, volume) == 540, "voice volume");
_Static_assert(offsetof(VoiceRecordView, pitch) == 544, "voice pitch");
/* The 16-bit pitch ends at 546, and the record is padded to 548 so that its 4-byte fields stay
   aligned in an array. This size is the stride of the voice table, so a change here moves every
   field of DriverObject behind it. */
_Static_assert(sizeof(VoiceRecordView) == 548, "voice record size");
_Static_assert(offsetof(DriverObject, volumeMax) == 4, "volumeMax");
/* The 16-bit pitchMax at 12 is followed by two bytes of padding, so volumeMin starts at 16,
   speedMin at 20 and pitchMin at 24. */
_Static_assert(offsetof(DriverObject, pitchMin) == 24, "pitchMin");
_Static_assert(offsetof(DriverObject, pitch) == 40, "pitch");
_Static_assert(offsetof(DriverObject, voiceName) == 48, "voiceName");
_Static_assert(offsetof(DriverObject, voices) == 304, "voices");
/* 50 records of 548 bytes take 27400 bytes: 304 + 27400 = 27704. */
_Static_assert(offsetof(DriverObject, useInternalVoices) == 27704, "useInternalVoices");
/* The language table starts at 27708 and holds 50 names of 128 bytes, 6400 in all, which ends it
   at 34108. */
_Static_assert(offsetof(DriverObject, languageCount) == 34108, "languageCount");
_Static_assert(offsetof(DriverObject, synthName) == 34112, "synthName");
_Static_assert(offsetof(DriverObject, wordsAverageLength) == 34256, "wordsAverageLength");
/* Three 16-bit fields from 34252 end at 34258; two bytes of padding bring the pointer to a
   multiple of 4. */
_Static_assert(offsetof(DriverObject, indexCallback) == 34260, "indexCallback");
_Static_assert(offsetof(DriverObject, modulePath) == 34268, "modulePath");
_Static_assert(offsetof(DriverObject, hostOptionA) == 34528, "hostOptionA");
_Static_assert(offsetof(DriverObject, hostOptionB) == 34532, "hostOptionB");
_Static_assert(offsetof(DriverObject, replyBuffer) == 34536, "replyBuffer");
#endif

/* ---- loading the library ------------------------------------------------- */

static const char kGetInterfaceName[] = "GetTTSInterface";
/* A name that does not match the library's export letter for letter gives a NULL pointer, not a
   failed load. */
static const char kGetVersionName[] = "GetTTSInterfaceVersion";
static const char kGetLineStateName[] = "NivoraGetLineState";
static const char kGetOpenProblemName[] = "NivoraGetOpenProblem";

/* The export pointers are cleared before the open, so after a failed load GetDriverObject finds no
   export and returns NULL instead of calling through a leftover value. */
int LoadDriverLibrary(const char* path, DriverLibrary* library, char* error, size_t errorSize) {
    library->getInterface = NULL;
    library->getVersion = NULL;
    library->getLineState = NULL;
    library->getOpenProblem = NULL;
    library->handle = HostOpenLibrary(path, error, errorSize);
    if (library->handle == NULL) return -1;
    library->getInterface =
        (GetInterfaceExport)HostFindFunction(library->handle, kGetInterfaceName);
    library->getVersion = (GetVersionExport)HostFindFunction(library->handle, kGetVersionName);
    library->getLineState =
        (GetLineStateExport)HostFindFunction(library->handle, kGetLineStateName);
    library->getOpenProblem =
        (GetOpenProblemExport)HostFindFunction(library->handle, kGetOpenProblemName);
    /* Success depends on the handle alone. A caller must test each export pointer before using it. */
    return 0;
}

/* The structure is left as it was, so its handle and export pointers, and any DriverObject
   obtained through them, must not be used once the library is gone. */
int UnloadDriverLibrary(DriverLibrary* library) { return HostCloseLibrary(library->handle); }

DriverObject* GetDriverObject(const DriverLibrary* library) {
    DriverObject* object = NULL;
    /* The NULL test comes first, so a missing export is never called. An export that returns 0
       without storing anything leaves `object` at its initial NULL, which is then the result. */
    if (library->getInterface == NULL || library->getInterface(&object) != 0) return NULL;
    return object;
}

/* ---- calls by slot --------------------------------------------------------- */

typedef int32_t(HOST_THISCALL* I32Fn)(DriverObject*);
typedef uint32_t(HOST_THISCALL* U32Fn)(DriverObject*);
typedef uint16_t(HOST_THISCALL* U16Fn)(DriverObject*);
typedef const char*(HOST_THISCALL* TextFn)(DriverObject*);
typedef const char*(HOST_THISCALL* TextU32Fn)(DriverObject*, uint32_t);
typedef const char*(HOST_THISCALL* TextTextFn)(DriverObject*, const char*);
typedef int32_t(HOST_THISCALL* I32TextFn)(DriverObject*, const char*);
typedef uint16_t(HOST_THISCALL* U16TextFn)(DriverObject*, const char*);
typedef int32_t(HOST_THISCALL* I32U32Fn)(DriverObject*, uint32_t);
typedef void(HOST_THISCALL* VoidI32Fn)(DriverObject*, int32_t);
typedef void(HOST_THISCALL* VoidU32x3Fn)(DriverObject*, uint32_t, uint32_t, uint32_t);
typedef void*(HOST_THISCALL* PointerU32Fn)(DriverObject*, uint32_t);
typedef int32_t(HOST_THISCALL* EnumerateFn)(DriverObject*, const char**, uint32_t, uint16_t*);
typedef int32_t(HOST_THISCALL* SetCallbackFn)(DriverObject*, AnyFunction, uint32_t);
typedef int32_t(HOST_THISCALL* OpenFn)(DriverObject*, uint32_t, const char*, uint32_t, uint32_t);

/* Shared by all objects and libraries in the process and never reset. -1 can mean "none" because
   slot numbers start at 0. */
static int firstUnbalancedSlot = -1;

/* Forced inline so that the register is read in the calling function's own frame, without a return
   address pushed for this helper. */
static inline __attribute__((always_inline)) uintptr_t StackPointer(void) {
#if defined(__i386__)
    uintptr_t sp;
    /* volatile keeps the compiler from merging the two reads around a call into one, which would
       make them equal whatever the call did. */
    __asm__ volatile("movl %%esp, %0" : "=r"(sp)::"memory");
    return sp;
#else
    /* With a constant result the two reads always agree, so NoteStack records nothing in such a
       build. */
    return 0;
#endif
}

/* An ordinary call with a frame of its own, so its result should be compared with another result
   of this function, not with a register value read elsewhere. */
uintptr_t HostStackPointer(void) { return StackPointer(); }

/* If the host passes one 4-byte argument and a thiscall operation pops none, `after` is 4 below
   `before`. Only the first such slot is kept, since later differences may follow from it. */
static void NoteStack(DriverSlot slot, uintptr_t before, uintptr_t after) {
    if (before != after && firstUnbalancedSlot < 0) firstUnbalancedSlot = (int)slot;
}

int SlotCallsKeptStack(int* slot) {
    *slot = firstUnbalancedSlot;
    return firstUnbalancedSlot < 0;
}

/* Each call sits between two reads of the stack pointer. The functions are
 * kept out of line and built with a frame pointer, so one that finds the
 * stack moved still returns to its caller and can report it. */
#define SLOT_CALL __attribute__((noinline))

/* The table entry is fetched before the first read, leaving just the call between the two. `slot`
   indexes the table unchecked and must be below kSlotCount. */
SLOT_CALL int32_t CallI32(DriverObject* object, DriverSlot slot) {
    const I32Fn fn = (I32Fn)object->table[slot];
    const uintptr_t before = StackPointer();
    const int32_t result = fn(object);
    NoteStack(slot, before, StackPointer());
    return result;
}

SLOT_CALL uint32_t CallU32(DriverObject* object, DriverSlot slot) {
    const U32Fn fn = (U32Fn)object->table[slot];
    const uintptr_t before = StackPointer();
    const uint32_t result = fn(object);
    NoteStack(slot, before, StackPointer());
    return result;
}

SLOT_CALL uint16_t CallU16(DriverObject* object, DriverSlot slot) {
    const U16Fn fn = (U16Fn)object->table[slot];
    const uintptr_t before = StackPointer();
    const uint16_t result = fn(object);
    NoteStack(slot, before, StackPointer());
    return result;
}

/* The driver's pointer is handed on without a copy. ExpandBrace therefore appends the text to its
   own output before another command is requested. */
SLOT_CALL const char* CallText(DriverObject* object, DriverSlot slot) {
    const TextFn fn = (TextFn)object->table[slot];
    const uintptr_t before = StackPointer();
    const char* result = fn(object);
    NoteStack(slot, before, StackPointer());
    return result;
}

/* For "{speed -1}" ParseNumber yields 4294967295, and that value goes to entry 15 of the table. */
SLOT_CALL const char* CallTextU32(DriverObject* object, DriverSlot slot, uint32_t value) {
    const TextU32Fn fn = (TextU32Fn)object->table[slot];
    const uintptr_t before = StackPointer();
    const char* result = fn(object, value);
    NoteStack(slot, before, StackPointer());
    return result;
}

SLOT_CALL const char* CallTextText(DriverObject* object, DriverSlot slot, const char* text) {
    const TextTextFn fn = (TextTextFn)object->table[slot];
    const uintptr_t before = StackPointer();
    const char* result = fn(object, text);
    NoteStack(slot, before, StackPointer());
    return result;
}

SLOT_CALL int32_t CallI32Text(DriverObject* object, DriverSlot slot, const char* text) {
    const I32TextFn fn = (I32TextFn)object->table[slot];
    const uintptr_t before = StackPointer();
    const int32_t result = fn(object, text);
    NoteStack(slot, before, StackPointer());
    return result;
}

SLOT_CALL uint16_t CallU16Text(DriverObject* object, DriverSlot slot, const char* text) {
    const U16TextFn fn = (U16TextFn)object->table[slot];
    const uintptr_t before = StackPointer();
    const uint16_t result = fn(object, text);
    NoteStack(slot, before, StackPointer());
    return result;
}

SLOT_CALL int32_t CallI32U32(DriverObject* object, DriverSlot slot, uint32_t value) {
    const I32U32Fn fn = (I32U32Fn)object->table[slot];
    const uintptr_t before = StackPointer();
    const int32_t result = fn(object, value);
    NoteStack(slot, before, StackPointer());
    return result;
}

SLOT_CALL void CallVoidI32(DriverObject* object, DriverSlot slot, int32_t value) {
    const VoidI32Fn fn = (VoidI32Fn)object->table[slot];
    const uintptr_t before = StackPointer();
    fn(object, value);
    NoteStack(slot, before, StackPointer());
}

SLOT_CALL void CallVoidU32x3(DriverObject* object, DriverSlot slot, uint32_t a, uint32_t b,
                             uint32_t c) {
    const VoidU32x3Fn fn = (VoidU32x3Fn)object->table[slot];
    const uintptr_t before = StackPointer();
    fn(object, a, b, c);
    NoteStack(slot, before, StackPointer());
}

SLOT_CALL void* CallPointerU32(DriverObject* object, DriverSlot slot, uint32_t value) {
    const PointerU32Fn fn = (PointerU32Fn)object->table[slot];
    const uintptr_t before = StackPointer();
    void* result = fn(object, value);
    NoteStack(slot, before, StackPointer());
    return result;
}

/* No capacity reaches the driver, so `names` must have room for all it may list; its voice and
   language tables hold 50 entries each. `count` must point to a 16-bit variable, as only two bytes
   belong to it. */
SLOT_CALL int32_t CallEnumerate(DriverObject* object, DriverSlot slot, const char** names,
                                uint32_t unused, uint16_t* count) {
    const EnumerateFn fn = (EnumerateFn)object->table[slot];
    const uintptr_t before = StackPointer();
    const int32_t result = fn(object, names, unused, count);
    NoteStack(slot, before, StackPointer());
    return result;
}

/* `userData` is 32 bits wide, so a 64-bit host cannot pass a pointer through it whole. */
SLOT_CALL int32_t CallSetIndexCallback(DriverObject* object, AnyFunction callback,
                                       uint32_t userData) {
    const SetCallbackFn fn = (SetCallbackFn)object->table[kSlotSetIndexCallback];
    const uintptr_t before = StackPointer();
    const int32_t result = fn(object, callback, userData);
    NoteStack(kSlotSetIndexCallback, before, StackPointer());
    return result;
}

/* The first, third and fourth arguments are not read by the driver; they
 * carry markers so that a driver reading the wrong one would see garbage. */
SLOT_CALL int32_t CallOpen(DriverObject* object, const char* port) {
    const OpenFn fn = (OpenFn)object->table[kSlotOpen];
    const uintptr_t before = StackPointer();
    const int32_t result = fn(object, 0x11111111u, port, 0x33333333u, 0x44444444u);
    NoteStack(kSlotOpen, before, StackPointer());
    return result;
}
