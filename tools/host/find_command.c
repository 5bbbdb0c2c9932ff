/* `nivora-host find`; see find_command.h.
 *
 * Divisions: options; what is printed of a port; probing; the command. */
#include "find_command.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "exit_status.h"
#include "host_abi.h"
#include "host_platform.h"
#include "port_list.h"

const char* const kFindSynopsis =
    "       nivora-host [--library LIBRARY] find [--probe] [PORT...]\n";
const char* const kFindHelp =
    "find lists the serial ports (or only the PORTs named); --probe opens each\n"
    "through the driver library (LIBRARY, by default the one installed with\n"
    "nivora-host), sends the synthesizer's reset and an index mark, and says\n"
    "which port sent the mark back. Probing writes to every port it tries.\n";

enum { kMaxPorts = 64 };

/* The mark a probe speaks; any number the device echoes would do. */
static const uint32_t kProbeMark = 42;
/* The device answers a mark with nothing before it at once; this leaves
 * room for a slow adapter and a busy machine. */
enum { kProbeAnswerMs = 2000, kProbeIdlePauseMs = 1 };

/* ---- options -------------------------------------------------------------- */

typedef struct FindOptions {
    int probe;
    const char* root; /* NULL: the machine itself */
    char** named;     /* the ports named on the command line */
    int namedCount;
} FindOptions;

static int ParseFindOptions(int argc, char** argv, FindOptions* options) {
    options->probe = 0;
    options->root = NULL;
    options->named = argv;
    options->namedCount = 0;
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "--probe") == 0) {
            options->probe = 1;
        } else if (strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            if (!SerialPortRootSupported()) {
                fprintf(stderr, "nivora-host: find --root works on Linux only\n");
                return 0;
            }
            options->root = argv[++i];
        } else if (strncmp(argv[i], "--", 2) == 0) {
            fprintf(stderr, "nivora-host: find: unknown option %s\n", argv[i]);
            return 0;
        } else {
            /* Ports are the rest of the line, in the order given. */
            argv[options->namedCount++] = argv[i];
        }
    }
    return 1;
}

/* ---- what is printed of a port ------------------------------------------------ */

/* "port PATH (DEVICE): ABOUT", the parts the system knows. */
static void PrintPort(const SerialPort* port) {
    printf("port %s", port->path);
    if (port->device[0] != '\0') printf(" (%s)", port->device);
    if (port->about[0] != '\0') printf(": %s", port->about);
    printf("\n");
}

/* ---- probing ------------------------------------------------------------------- */

static int probeMarkSeen;

static int32_t HOST_CDECL OnProbeMark(uint32_t userData, uint32_t index) {
    (void)userData;
    if (index == kProbeMark) probeMarkSeen = 1;
    return 0;
}

typedef struct Prober {
    DriverLibrary library;
    DriverObject* driver;
} Prober;

static int StartProber(const char* libraryPath, Prober* prober) {
    char error[256] = "";
    if (LoadDriverLibrary(libraryPath, &prober->library, error, sizeof error) != 0) {
        fprintf(stderr, "nivora-host: cannot load %s to probe with: %s\n", libraryPath, error);
        return 0;
    }
    prober->driver = GetDriverObject(&prober->library);
    if (prober->driver == NULL) {
        fprintf(stderr, "nivora-host: %s hands out no driver object\n", libraryPath);
        UnloadDriverLibrary(&prober->library);
        return 0;
    }
    CallSetIndexCallback(prober->driver, (AnyFunction)OnProbeMark, 0);
    return 1;
}

/* Why the silent port did not answer, as far as the driver can tell. */
static void SilenceReason(const Prober* prober, char* out, size_t size) {
    const int32_t state =
        prober->library.getLineState != NULL ? prober->library.getLineState() : kLineAnswering;
    if (state == kLineNotAnswering) {
        snprintf(out, size,
                 "no answer: the port took no bytes (the synthesizer is off, or the cable has no "
                 "CTS wire)");
    } else if (state == kLineLost) {
        snprintf(out, size, "no answer: the port went away");
    } else {
        snprintf(out, size, "no answer within %d ms", kProbeAnswerMs);
    }
}

/* Opens `path`, speaks one index mark and waits for it; prints a line
 * "probe PATH: ..." and returns 1 when the mark came back. */
static int ProbePort(Prober* prober, const char* path) {
    DriverObject* driver = prober->driver;
    if (CallOpen(driver, path) != 0) {
        char why[256] = "";
        if (prober->library.getOpenProblem != NULL) prober->library.getOpenProblem(why, sizeof why);
        printf("probe %s: cannot open: %s\n", path, why[0] != '\0' ? why : "no reason given");
        return 0;
    }
    /* The driver answers in one shared buffer: each text is copied before
     * the next is asked for. */
    char text[2 * kTextField];
    snprintf(text, sizeof text, "%s", CallTextU32(driver, kSlotMakeIndexCommand, kProbeMark));
    const size_t length = strlen(text);
    snprintf(text + length, sizeof text - length, "%s", CallText(driver, kSlotGetFlushText));
    probeMarkSeen = 0;
    CallI32Text(driver, kSlotSpeak, text);
    const uint64_t deadlineUs = HostNowUs() + (uint64_t)kProbeAnswerMs * 1000u;
    while (!probeMarkSeen && HostNowUs() < deadlineUs) {
        CallI32(driver, kSlotPollIndex);
        if (!probeMarkSeen) HostSleepMs(kProbeIdlePauseMs);
    }
    char silence[160] = "";
    if (!probeMarkSeen) SilenceReason(prober, silence, sizeof silence);
    CallI32(driver, kSlotClose);
    if (probeMarkSeen) {
        printf("probe %s: answered\n", path);
    } else {
        printf("probe %s: %s\n", path, silence);
    }
    return probeMarkSeen;
}

/* ---- the command ------------------------------------------------------------------ */

int RunFindCommand(const char* libraryPath, int argc, char** argv) {
    FindOptions options;
    if (!ParseFindOptions(argc, argv, &options)) return kExitUsage;

    static SerialPort ports[kMaxPorts];
    size_t count = 0;
    if (options.namedCount > 0) {
        for (int i = 0; i < options.namedCount && count < kMaxPorts; ++i)
            DescribeSerialPort(options.root, options.named[i], &ports[count++]);
    } else {
        count = ListSerialPorts(options.root, ports, kMaxPorts);
    }
    if (count == 0) {
        printf("no serial ports found in %s\n", SerialPortPlaces());
        return options.probe ? kExitCheckFailed : kExitOk;
    }

    Prober prober;
    if (options.probe) {
        if (!StartProber(libraryPath, &prober)) return kExitLoadFailed;
        printf(
            "probing: each port is opened, sent the synthesizer's reset and an index mark, "
            "and closed\n");
    }
    const SerialPort* answered = NULL;
    for (size_t i = 0; i < count; ++i) {
        PrintPort(&ports[i]);
        fflush(stdout);
        if (options.probe && ProbePort(&prober, ports[i].path) && answered == NULL)
            answered = &ports[i];
        fflush(stdout);
    }
    if (!options.probe) {
        printf(
            "%lu serial port%s. To find the one the synthesizer is on: nivora-host find "
            "--probe (it writes to each port it tries)\n",
            (unsigned long)count, count == 1 ? "" : "s");
        return kExitOk;
    }
    UnloadDriverLibrary(&prober.library);
    if (answered == NULL) {
        printf("no port answered: check that the synthesizer is switched on and connected\n");
        return kExitCheckFailed;
    }
    char advice[kPortPathSize + 128];
    PortChoiceAdvice(answered->path, advice, sizeof advice);
    printf("the synthesizer answered on %s\n%s\n", answered->path, advice);
    return kExitOk;
}
