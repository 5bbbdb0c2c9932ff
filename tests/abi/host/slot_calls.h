/* Calls of the driver's operations by slot number, one function per shape
 * of arguments and result. Each reads the entry from the object's own table,
 * converts it to the entry's type and calls it.
 *
 * On i686 every call also notes whether the stack pointer came back where it
 * was: a thiscall operation pops its own arguments, so an operation that
 * takes a different number of arguments than the host passes (or a callback
 * that the driver calls without repairing the stack) leaves it moved. */
#ifndef NIVORA_ABI_SLOT_CALLS_H
#define NIVORA_ABI_SLOT_CALLS_H

#include <stdint.h>

#include "driver_abi.h"

int32_t slot_i32(DriverObject* object, int slot);
uint32_t slot_u32(DriverObject* object, int slot);
uint16_t slot_u16(DriverObject* object, int slot);
const char* slot_text(DriverObject* object, int slot);
const char* slot_text_u32(DriverObject* object, int slot, uint32_t value);
const char* slot_text_text(DriverObject* object, int slot, const char* text);
int32_t slot_i32_text(DriverObject* object, int slot, const char* text);
uint16_t slot_u16_text(DriverObject* object, int slot, const char* text);
int32_t slot_i32_u32(DriverObject* object, int slot, uint32_t value);
void slot_void_i32(DriverObject* object, int slot, int32_t value);
void slot_void_u32x3(DriverObject* object, int slot, uint32_t a, uint32_t b, uint32_t c);
void* slot_ptr_u32(DriverObject* object, int slot, uint32_t value);
int32_t slot_set_callback(DriverObject* object, AnyFunction callback, uint32_t userData);
int32_t slot_enumerate(DriverObject* object, int slot, const char** names, uint32_t unused,
                       uint16_t* count);
int32_t slot_open(DriverObject* object, const char* port);

/* Whether every call so far left the stack pointer as it found it; the first
 * slot that did not is stored in *slot. Always true where the platform has
 * one calling convention. */
int stack_always_balanced(int* slot);

/* The stack pointer of the caller, for checks of its own (0 where unknown). */
uintptr_t host_stack_pointer(void);

#endif
