/*
 * Calls driver operations through the object's function table and watches the stack around each
 * call. Every wrapper takes the same path: it converts the table entry to a typed pointer, reads
 * the stack pointer, calls, and passes both readings to note_stack before returning the driver's
 * result unchanged. The first slot whose readings differ is remembered for the life of the
 * process, and stack_always_balanced reports it.
 */
#include "slot_calls.h"

/* These types must match the driver's real signatures exactly. The table entries carry no type, so
   neither the compiler nor the wrappers can notice a wrong one; on i686 a wrong argument count
   shows only as a moved stack. */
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
typedef void*(HOST_THISCALL* PtrU32Fn)(DriverObject*, uint32_t);
typedef int32_t(HOST_THISCALL* SetCallbackFn)(DriverObject*, AnyFunction, uint32_t);
typedef int32_t(HOST_THISCALL* EnumerateFn)(DriverObject*, const char**, uint32_t, uint16_t*);
typedef int32_t(HOST_THISCALL* OpenFn)(DriverObject*, uint32_t, const char*, uint32_t, uint32_t);

/* Slot 0 is a valid index, so -1 stands for no unbalanced call yet. */
static int firstUnbalancedSlot = -1;

/* Must be inlined: as a real call it would read the stack pointer below its own return address
   instead of the wrapper's. */
static inline __attribute__((always_inline)) uintptr_t stack_pointer(void) {
#if defined(__i386__)
    uintptr_t sp;
    /* Volatile keeps the compiler from merging the two readings around a call into one, which
       would make them always equal. */
    __asm__ volatile("movl %%esp, %0" : "=r"(sp)::"memory");
    return sp;
#else
    /* Both readings are then 0, so note_stack never sees a difference. */
    return 0;
#endif
}

/* Useful for comparing two readings taken in the same function; the distance to the caller's own
   frame is then the same in both. */
uintptr_t host_stack_pointer(void) { return stack_pointer(); }

static void note_stack(int slot, uintptr_t before, uintptr_t after) {
    /* Later offenders are dropped, so the slot reported is the earliest in call order, not the
       lowest number. */
    if (before != after && firstUnbalancedSlot < 0) firstUnbalancedSlot = slot;
}

/* Stores -1 in *slot when nothing was unbalanced; slot itself must not be null. */
int stack_always_balanced(int* slot) {
    *slot = firstUnbalancedSlot;
    return firstUnbalancedSlot < 0;
}

/* Each call sits between two reads of the stack pointer. The functions are
 * kept out of line and built with a frame pointer, so one that finds the
 * stack moved still returns to its caller and can report it. */
#define SLOT_CALL __attribute__((noinline))

/* The slot is not checked against the table's size. With no argument beyond the object nothing
   should be popped: an operation that pops 4 bytes on i686 leaves the second reading 4 above the
   first. */
SLOT_CALL int32_t slot_i32(DriverObject* object, int slot) {
    const I32Fn fn = (I32Fn)object->table[slot];
    const uintptr_t before = stack_pointer();
    const int32_t result = fn(object);
    note_stack(slot, before, stack_pointer());
    return result;
}

SLOT_CALL uint32_t slot_u32(DriverObject* object, int slot) {
    const U32Fn fn = (U32Fn)object->table[slot];
    const uintptr_t before = stack_pointer();
    const uint32_t result = fn(object);
    note_stack(slot, before, stack_pointer());
    return result;
}

/* The 16-bit result type matters: the upper half of the return register is not defined for such a
   function, so calling it through I32Fn could return leftover bits. */
SLOT_CALL uint16_t slot_u16(DriverObject* object, int slot) {
    const U16Fn fn = (U16Fn)object->table[slot];
    const uintptr_t before = stack_pointer();
    const uint16_t result = fn(object);
    note_stack(slot, before, stack_pointer());
    return result;
}

/* The driver's pointer is handed on uncopied and unchecked, so a null reaches the caller. */
SLOT_CALL const char* slot_text(DriverObject* object, int slot) {
    const TextFn fn = (TextFn)object->table[slot];
    const uintptr_t before = stack_pointer();
    const char* result = fn(object);
    note_stack(slot, before, stack_pointer());
    return result;
}

SLOT_CALL const char* slot_text_u32(DriverObject* object, int slot, uint32_t value) {
    const TextU32Fn fn = (TextU32Fn)object->table[slot];
    const uintptr_t before = stack_pointer();
    const char* result = fn(object, value);
    note_stack(slot, before, stack_pointer());
    return result;
}

SLOT_CALL const char* slot_text_text(DriverObject* object, int slot, const char* text) {
    const TextTextFn fn = (TextTextFn)object->table[slot];
    const uintptr_t before = stack_pointer();
    const char* result = fn(object, text);
    note_stack(slot, before, stack_pointer());
    return result;
}

SLOT_CALL int32_t slot_i32_text(DriverObject* object, int slot, const char* text) {
    const I32TextFn fn = (I32TextFn)object->table[slot];
    const uintptr_t before = stack_pointer();
    const int32_t result = fn(object, text);
    note_stack(slot, before, stack_pointer());
    return result;
}

SLOT_CALL uint16_t slot_u16_text(DriverObject* object, int slot, const char* text) {
    const U16TextFn fn = (U16TextFn)object->table[slot];
    const uintptr_t before = stack_pointer();
    const uint16_t result = fn(object, text);
    note_stack(slot, before, stack_pointer());
    return result;
}

SLOT_CALL int32_t slot_i32_u32(DriverObject* object, int slot, uint32_t value) {
    const I32U32Fn fn = (I32U32Fn)object->table[slot];
    const uintptr_t before = stack_pointer();
    const int32_t result = fn(object, value);
    note_stack(slot, before, stack_pointer());
    return result;
}

/* There is no result to return, so the stack note is all that this call reveals by itself. */
SLOT_CALL void slot_void_i32(DriverObject* object, int slot, int32_t value) {
    const VoidI32Fn fn = (VoidI32Fn)object->table[slot];
    const uintptr_t before = stack_pointer();
    fn(object, value);
    note_stack(slot, before, stack_pointer());
}

/* Three arguments are 12 bytes of stack on i686. An operation that takes only two pops 8 and
   leaves the second reading 4 below the first. */
SLOT_CALL void slot_void_u32x3(DriverObject* object, int slot, uint32_t a, uint32_t b, uint32_t c) {
    const VoidU32x3Fn fn = (VoidU32x3Fn)object->table[slot];
    const uintptr_t before = stack_pointer();
    fn(object, a, b, c);
    note_stack(slot, before, stack_pointer());
}

SLOT_CALL void* slot_ptr_u32(DriverObject* object, int slot, uint32_t value) {
    const PtrU32Fn fn = (PtrU32Fn)object->table[slot];
    const uintptr_t before = stack_pointer();
    void* result = fn(object, value);
    note_stack(slot, before, stack_pointer());
    return result;
}

/* userData is 32 bits wide, so a 64-bit pointer does not fit in it. A callback that upsets the
   stack is charged to the slot during whose call it runs, which need not be this one. */
SLOT_CALL int32_t slot_set_callback(DriverObject* object, AnyFunction callback, uint32_t userData) {
    const SetCallbackFn fn = (SetCallbackFn)object->table[SLOT_SET_INDEX_CALLBACK];
    const uintptr_t before = stack_pointer();
    const int32_t result = fn(object, callback, userData);
    note_stack(SLOT_SET_INDEX_CALLBACK, before, stack_pointer());
    return result;
}

/* The unused argument still has to be passed: without it, count would arrive in its place. */
SLOT_CALL int32_t slot_enumerate(DriverObject* object, int slot, const char** names,
                                 uint32_t unused, uint16_t* count) {
    const EnumerateFn fn = (EnumerateFn)object->table[slot];
    const uintptr_t before = stack_pointer();
    const int32_t result = fn(object, names, unused, count);
    note_stack(slot, before, stack_pointer());
    return result;
}

/* The first, third and fourth arguments are not read by the driver; they
 * carry markers so that a driver reading the wrong one would see garbage. */
SLOT_CALL int32_t slot_open(DriverObject* object, const char* port) {
    const OpenFn fn = (OpenFn)object->table[SLOT_OPEN];
    const uintptr_t before = stack_pointer();
    const int32_t result = fn(object, 0x11111111u, port, 0x33333333u, 0x44444444u);
    note_stack(SLOT_OPEN, before, stack_pointer());
    return result;
}
