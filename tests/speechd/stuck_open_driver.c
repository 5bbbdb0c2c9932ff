/* A driver library whose Open never returns, as the driver's Open may block on
 * a line that holds every write for long: what the module's INIT must give up
 * waiting for. Only the calls the module makes before Open are answered. */
#include <stdint.h>
#include <unistd.h>

#include "host_abi.h"

static int32_t Nothing(DriverObject* object) {
    (void)object;
    return 0;
}

static int32_t SetIndexCallback(DriverObject* object, AnyFunction callback, uint32_t userData) {
    (void)object, (void)callback, (void)userData;
    return 0;
}

static int32_t OpenForever(DriverObject* object, uint32_t a, const char* port, uint32_t c,
                           uint32_t d) {
    (void)object, (void)a, (void)port, (void)c, (void)d;
    for (;;) pause();
}

static AnyFunction table[kSlotCount];
static DriverObject driver;

__attribute__((visibility("default"))) int32_t GetTTSInterface(DriverObject** result) {
    for (int slot = 0; slot < kSlotCount; ++slot) table[slot] = (AnyFunction)Nothing;
    table[kSlotSetIndexCallback] = (AnyFunction)SetIndexCallback;
    table[kSlotOpen] = (AnyFunction)OpenForever;
    driver.table = table;
    *result = &driver;
    return 0;
}

__attribute__((visibility("default"))) int32_t GetTTSInterfaceVersion(void) { return 0x03000000; }
