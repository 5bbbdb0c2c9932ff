/* The spy's record, shared by both platforms' hooks. */
#include "write_spy.h"

#include <string.h>

#include "host_platform.h"

static SpiedWrite writes[kSpiedWrites];
static size_t writeCount;
static volatile int recording;

void WriteSpyArm(int on) {
    /* Disarming leaves the count alone, so the record can still be read after WriteSpyStop. */
    if (on) writeCount = 0;
    recording = on;
}

void WriteSpyRecord(const void* bytes, size_t length) {
    /* A full record keeps its first 64 writes and drops later ones, so a count of 64 can mean more
       were made. */
    if (!recording || writeCount >= kSpiedWrites) return;
    SpiedWrite* entry = &writes[writeCount++];
    entry->atUs = HostNowUs();
    entry->length = (uint32_t)length;
    memcpy(entry->bytes, bytes, length < kSpiedWriteBytes ? length : kSpiedWriteBytes);
}

void WriteSpyStop(void) { WriteSpyArm(0); }

size_t WriteSpyCount(void) { return writeCount; }

const SpiedWrite* WriteSpyEntry(size_t index) { return index < writeCount ? &writes[index] : NULL; }
