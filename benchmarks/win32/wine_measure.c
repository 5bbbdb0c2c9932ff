/* wine-measure: times calls of the driver DLL and bare writes of a plain
 * Windows program, one command at a time, for benchmarks/wine_measure.py,
 * which holds the far end of the line. It loads the DLL as a host does
 * (tools/host_abi) and opens the same COM port a second time on its own for
 * the bare WriteFile, so that a driver call and its baseline run in one
 * process over one line.
 *
 *   wine-measure DLL PORT     then one command a line on stdin:
 *
 *   ping                 -> pong NOW
 *   open | close | stop | poll | speak HEX
 *                        -> NAME RESULT START END   (the driver's slot)
 *   state                -> state LINE_STATE        (NivoraGetLineState)
 *   bare-open            -> bare-open OK            (CreateFileA of PORT)
 *   bare-write HEX       -> bare-write WRITTEN START END   (one WriteFile)
 *   quit
 *
 * NOW, START and END are microseconds of QueryPerformanceCounter, read just
 * before and after the call; HEX is the bytes of the text or of the write.
 * A command that cannot be carried out answers "error WHY". */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "host_abi.h"
#include "host_platform.h"

enum { kLineLength = 4096, kMostBytes = kLineLength / 2 };

typedef struct Measurer {
    DriverLibrary library;
    DriverObject* driver;
    const char* port;
    HANDLE bare;
} Measurer;

/* Decodes the hex digits of `hex` into `bytes`; the byte count, or -1. */
static int FromHex(const char* hex, uint8_t* bytes, size_t room) {
    const size_t digits = strlen(hex);
    if (digits % 2 != 0 || digits / 2 >= room) return -1;
    for (size_t i = 0; i < digits / 2; ++i) {
        unsigned value;
        if (sscanf(hex + 2 * i, "%2x", &value) != 1) return -1;
        bytes[i] = (uint8_t)value;
    }
    bytes[digits / 2] = 0;
    return (int)(digits / 2);
}

static void Answer(const char* name, long long result, uint64_t start, uint64_t end) {
    printf("%s %lld %llu %llu\n", name, result, (unsigned long long)start, (unsigned long long)end);
}

/* One slot of the driver, timed. */
static void TimeSlot(Measurer* m, const char* name, const char* argument) {
    uint8_t text[kMostBytes];
    int32_t result;
    uint64_t start;
    if (strcmp(name, "speak") == 0 &&
        (argument == NULL || FromHex(argument, text, sizeof text) < 0)) {
        puts("error speak needs the text in hex");
        return;
    }
    start = HostNowUs();
    if (strcmp(name, "open") == 0) {
        result = CallOpen(m->driver, m->port);
    } else if (strcmp(name, "close") == 0) {
        result = CallI32(m->driver, kSlotClose);
    } else if (strcmp(name, "stop") == 0) {
        result = CallI32(m->driver, kSlotStopSpeech);
    } else if (strcmp(name, "poll") == 0) {
        result = CallI32(m->driver, kSlotPollIndex);
    } else {
        result = CallI32Text(m->driver, kSlotSpeak, (const char*)text);
    }
    Answer(name, result, start, HostNowUs());
}

static void BareOpen(Measurer* m) {
    if (m->bare != INVALID_HANDLE_VALUE) CloseHandle(m->bare);
    m->bare = CreateFileA(m->port, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    printf("bare-open %d\n", m->bare != INVALID_HANDLE_VALUE);
}

/* One WriteFile on the program's own handle, as a plain program writes. */
static void BareWrite(Measurer* m, const char* hex) {
    uint8_t bytes[kMostBytes];
    const int count = hex != NULL ? FromHex(hex, bytes, sizeof bytes) : -1;
    DWORD written = 0;
    uint64_t start;
    if (m->bare == INVALID_HANDLE_VALUE || count < 0) {
        puts("error bare-write needs bare-open and the bytes in hex");
        return;
    }
    start = HostNowUs();
    if (!WriteFile(m->bare, bytes, (DWORD)count, &written, NULL)) written = 0;
    Answer("bare-write", (long long)written, start, HostNowUs());
}

static int Serve(Measurer* m) {
    char line[kLineLength];
    while (fgets(line, sizeof line, stdin) != NULL) {
        char* name = strtok(line, " \r\n");
        char* argument = strtok(NULL, " \r\n");
        if (name == NULL) continue;
        if (strcmp(name, "quit") == 0) return 0;
        if (strcmp(name, "ping") == 0) {
            printf("pong %llu\n", (unsigned long long)HostNowUs());
        } else if (strcmp(name, "state") == 0) {
            printf("state %d\n",
                   m->library.getLineState != NULL ? (int)m->library.getLineState() : -1);
        } else if (strcmp(name, "bare-open") == 0) {
            BareOpen(m);
        } else if (strcmp(name, "bare-write") == 0) {
            BareWrite(m, argument);
        } else if (strcmp(name, "open") == 0 || strcmp(name, "close") == 0 ||
                   strcmp(name, "stop") == 0 || strcmp(name, "poll") == 0 ||
                   strcmp(name, "speak") == 0) {
            TimeSlot(m, name, argument);
        } else {
            printf("error unknown command %s\n", name);
        }
        fflush(stdout);
    }
    return 0;
}

int main(int argc, char** argv) {
    Measurer m;
    char error[200];
    if (argc != 3) {
        fputs("usage: wine-measure DLL PORT\n", stderr);
        return 2;
    }
    HostBinaryOutput(stdout);
    memset(&m, 0, sizeof m);
    m.port = argv[2];
    m.bare = INVALID_HANDLE_VALUE;
    if (LoadDriverLibrary(argv[1], &m.library, error, sizeof error) != 0) {
        printf("error cannot load %s: %s\n", argv[1], error);
        return 1;
    }
    m.driver = GetDriverObject(&m.library);
    if (m.driver == NULL) {
        puts("error the library hands out no driver object");
        return 1;
    }
    puts("ready");
    fflush(stdout);
    const int status = Serve(&m);
    if (m.bare != INVALID_HANDLE_VALUE) CloseHandle(m.bare);
    CallI32(m.driver, kSlotClose);
    return status;
}
