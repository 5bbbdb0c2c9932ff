/* The spy's record, shared by both platforms' hooks. */
#include <string.h>

#include "host_platform.h"

static SpiedWrite writes[kSpiedWrites];
static size_t writeCount;
static volatile int recording;

void write_spy_arm(int on) {
    if (on) writeCount = 0;
    recording = on;
}

void write_spy_record(const void* bytes, size_t length) {
    if (!recording || writeCount >= kSpiedWrites) return;
    SpiedWrite* entry = &writes[writeCount++];
    entry->atUs = now_us();
    entry->length = (uint32_t)length;
    memcpy(entry->bytes, bytes, length < kSpiedWriteBytes ? length : kSpiedWriteBytes);
}

void write_spy_stop(void) { write_spy_arm(0); }

size_t write_spy_count(void) { return writeCount; }

const SpiedWrite* write_spy_entry(size_t index) {
    return index < writeCount ? &writes[index] : NULL;
}
