/* Calls into the driver object by slot number. A slot is read from the
 * object's table and called with the type its operation has: on 32-bit
 * Windows a member function takes `this` in ECX and pops its own stack
 * arguments (thiscall); on x86-64 Linux it is an ordinary function whose
 * first argument is `this`. */
#include "driver_object.h"

#if defined(_WIN32) && defined(__i386__)
#define MEMBER_CONVENTION __attribute__((thiscall))
#else
#define MEMBER_CONVENTION
#endif

typedef int32_t(MEMBER_CONVENTION* SlotI32)(void* self);
typedef uint32_t(MEMBER_CONVENTION* SlotU32)(void* self);
typedef uint16_t(MEMBER_CONVENTION* SlotU16)(void* self);
typedef const char*(MEMBER_CONVENTION* SlotText)(void* self);
typedef int32_t(MEMBER_CONVENTION* SlotI32U32)(void* self, uint32_t value);
typedef const char*(MEMBER_CONVENTION* SlotTextU32)(void* self, uint32_t value);
typedef int32_t(MEMBER_CONVENTION* SlotI32Text)(void* self, const char* text);
typedef const char*(MEMBER_CONVENTION* SlotTextText)(void* self, const char* text);
typedef int32_t(MEMBER_CONVENTION* SlotOpen)(void* self, uint32_t unused1, const char* port,
                                             uint32_t unused3, uint32_t unused4);
typedef int32_t(MEMBER_CONVENTION* SlotSetIndexCallback)(void* self, IndexCallback callback,
                                                         uint32_t user_data);
typedef int32_t(MEMBER_CONVENTION* SlotEnumerate)(void* self, const char** names, uint32_t unused,
                                                  uint16_t* count);

/* Any entry of the table; converted to its operation's type before a call. */
typedef void (*AnySlot)(void);

static AnySlot slot_entry(DriverObject driver, enum DriverSlot slot) {
    AnySlot* const* table = (AnySlot* const*)driver.self;
    return (*table)[slot];
}

int32_t driver_call_i32(DriverObject driver, enum DriverSlot slot) {
    return ((SlotI32)slot_entry(driver, slot))(driver.self);
}

uint32_t driver_call_u32(DriverObject driver, enum DriverSlot slot) {
    return ((SlotU32)slot_entry(driver, slot))(driver.self);
}

uint16_t driver_call_u16(DriverObject driver, enum DriverSlot slot) {
    return ((SlotU16)slot_entry(driver, slot))(driver.self);
}

const char* driver_call_text(DriverObject driver, enum DriverSlot slot) {
    return ((SlotText)slot_entry(driver, slot))(driver.self);
}

int32_t driver_call_i32_u32(DriverObject driver, enum DriverSlot slot, uint32_t value) {
    return ((SlotI32U32)slot_entry(driver, slot))(driver.self, value);
}

const char* driver_call_text_u32(DriverObject driver, enum DriverSlot slot, uint32_t value) {
    return ((SlotTextU32)slot_entry(driver, slot))(driver.self, value);
}

int32_t driver_call_i32_text(DriverObject driver, enum DriverSlot slot, const char* text) {
    return ((SlotI32Text)slot_entry(driver, slot))(driver.self, text);
}

const char* driver_call_text_text(DriverObject driver, enum DriverSlot slot, const char* text) {
    return ((SlotTextText)slot_entry(driver, slot))(driver.self, text);
}

int32_t driver_open(DriverObject driver, const char* port) {
    /* Only the second argument is read; the others are passed as 0. */
    return ((SlotOpen)slot_entry(driver, kSlotOpen))(driver.self, 0, port, 0, 0);
}

int32_t driver_set_index_callback(DriverObject driver, IndexCallback callback, uint32_t user_data) {
    return ((SlotSetIndexCallback)slot_entry(driver, kSlotSetIndexCallback))(driver.self, callback,
                                                                             user_data);
}

int32_t driver_enumerate_voices(DriverObject driver, const char** names, uint16_t* count) {
    return ((SlotEnumerate)slot_entry(driver, kSlotEnumerateVoices))(driver.self, names, 0, count);
}
