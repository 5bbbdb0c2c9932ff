/* nivora-host: loads a driver library and drives it as the screen reader
 * does, through the driver object's table by slot number, one command after
 * another, printing one result line per command (a line per index mark).
 * `nivora-host find` lists the serial ports instead (find_command.h).
 *
 * Divisions: index marks (the callbacks and their queue); commands, one
 * function each, and the table that names them; loading the library; main. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "exit_status.h"
#include "find_command.h"
#include "host_abi.h"
#include "host_platform.h"
#include "speech_text.h"

/* ---- index marks -------------------------------------------------------- */

/* Handed to SetIndexCallback and expected back in every callback, so that a
 * driver that passes its arguments wrongly is caught. */
static const uint32_t kCallbackUserData = 0x5eed1dea;
/* The callback answers index + this, so that NotifyHost's result shows it
 * came from the callback and not from the argument. */
static const int32_t kCallbackReplyOffset = 1000;

enum { kMarkQueueSize = 4096 };
static uint32_t markQueue[kMarkQueueSize];
static size_t marksQueued;
static size_t marksLost;
static int wrongUserDataSeen;

static int32_t RecordMark(uint32_t userData, uint32_t index) {
    if (userData != kCallbackUserData) wrongUserDataSeen = 1;
    if (marksQueued < kMarkQueueSize) {
        markQueue[marksQueued++] = index;
    } else {
        ++marksLost;
    }
    return (int32_t)index + kCallbackReplyOffset;
}

static int32_t HOST_CDECL OnIndexCdecl(uint32_t userData, uint32_t index) {
    return RecordMark(userData, index);
}

/* A callback that pops its own two arguments, as some hosts register; an
 * ordinary function where the build has only one convention. */
static int32_t HOST_STDCALL OnIndexStdcall(uint32_t userData, uint32_t index) {
    return RecordMark(userData, index);
}

/* Prints the marks the callback received since the last call, oldest first;
 * true when one of them was `wanted`. */
static int PrintMarks(int64_t wanted) {
    int found = 0;
    for (size_t i = 0; i < marksQueued; ++i) {
        printf("mark %lu\n", (unsigned long)markQueue[i]);
        if ((int64_t)markQueue[i] == wanted) found = 1;
    }
    marksQueued = 0;
    if (marksLost > 0) {
        printf("marks lost %lu\n", (unsigned long)marksLost);
        marksLost = 0;
    }
    return found;
}

/* ---- commands ----------------------------------------------------------- */

typedef struct Session {
    DriverObject* driver;
    const DriverLibrary* library;
    int status;          /* an ExitStatus; the worst seen so far */
    int settingsPending; /* a settings file was read: its voice and rates go with the next speak */
} Session;

/* ---- what the line is doing --------------------------------------------- */

/* The line state last printed; the driver tells it through a diagnostic
 * export that older libraries lack. */
static GetLineStateExport lineStateOf;
static int32_t lineStateShown = kLineClosed;

/* Prints a line when the device stopped answering, the port went away, or
 * the device answers again. */
static void ShowLineStateChange(void) {
    if (lineStateOf == NULL) return;
    const int32_t state = lineStateOf();
    if (state == kLineNotAnswering && lineStateShown != kLineNotAnswering) {
        printf("line not answering\n");
    } else if (state == kLineLost && lineStateShown != kLineLost) {
        printf("line lost\n");
    } else if (state == kLineAnswering &&
               (lineStateShown == kLineNotAnswering || lineStateShown == kLineLost)) {
        printf("line answering again\n");
    }
    lineStateShown = state;
}

static int ParseCount(const char* text, long* value) {
    char* end = NULL;
    long number = strtol(text, &end, 10);
    if (end == text || *end != '\0' || number < 0) return 0;
    *value = number;
    return 1;
}

/* A failed open is followed by the driver's reason, where the library
 * tells it. */
static void CommandOpen(Session* session, const char* port) {
    const int32_t result = CallOpen(session->driver, port);
    printf("open %ld\n", (long)result);
    if (result == 0 || session->library->getOpenProblem == NULL) return;
    char problem[256] = "";
    session->library->getOpenProblem(problem, sizeof problem);
    if (problem[0] != '\0') printf("cannot open %s: %s\n", port, problem);
}

/* Warns when the driver will find no file where it looks for `path`; the
 * settings reader itself reads a missing file as an empty one. */
static void WarnOfMissingSettingsFile(const char* path) {
    char seen[1024];
    HostSettingsFileSeenByDriver(path, seen, sizeof seen);
    if (HostFileReadable(seen)) return;
    if (strcmp(seen, path) == 0) {
        fprintf(stderr, "nivora-host: warning: no settings file %s: the driver reads nothing\n",
                path);
        return;
    }
    fprintf(stderr,
            "nivora-host: warning: the driver looks for %s as %s (a name without a folder is "
            "looked for in the Windows folder), and there is no such file: it reads nothing\n",
            path, seen);
    char whole[1024];
    if (HostWholePath(path, whole, sizeof whole) == 0 && HostFileReadable(whole))
        fprintf(stderr, "nivora-host: give the file with its folder: settings %s\n", whole);
}

/* ReadSettings only sets the driver's fields; a screen reader then reads
 * the voice, speed, pitch and volume back and sends their commands at the
 * start of its next text, and so does this host at the next speak. */
static void CommandSettings(Session* session, const char* path) {
    WarnOfMissingSettingsFile(path);
    printf("settings %ld\n", (long)CallI32Text(session->driver, kSlotReadSettings, path));
    session->settingsPending = 1;
}

/* EnumerateVoices fills at most one entry per record of the voice table. */
static void CommandVoices(Session* session, const char* unused) {
    (void)unused;
    const char* names[kVoiceRecords] = {0};
    uint16_t count = 0;
    CallEnumerate(session->driver, kSlotEnumerateVoices, names, 0, &count);
    printf("voices %u", (unsigned)count);
    for (uint16_t i = 0; i < count && i < kVoiceRecords; ++i) printf(" %s", names[i]);
    printf("\n");
}

enum ResultKind { kSigned32, kUnsigned32, kUnsigned16, kText, kHex32 };

/* What `get` prints: the settings under their settings-file keys, then the
 * ranges and the fixed names. */
static const struct {
    const char* name;
    DriverSlot slot;
    enum ResultKind kind;
} kReadings[] = {
    {"Volume", kSlotGetVolume, kSigned32},
    {"Speed", kSlotGetSpeed, kSigned32},
    {"Pitch", kSlotGetPitch, kUnsigned16},
    {"Punctuation", kSlotGetPunctuation, kUnsigned16},
    {"UpperCasePitchIncrement", kSlotGetUpperCasePitchIncrement, kUnsigned16},
    {"VoiceName", kSlotGetVoiceName, kText},
    {"Language", kSlotGetLanguage, kText},
    {"VolumeIncrease", kSlotGetVolumeIncrease, kUnsigned32},
    {"PitchIncrease", kSlotGetPitchIncrease, kUnsigned16},
    {"SpeedIncrease", kSlotGetSpeedIncrease, kUnsigned32},
    {"MinWordsInClause", kSlotGetMinWordsInClause, kSigned32},
    {"MaxWordsInClause", kSlotGetMaxWordsInClause, kSigned32},
    {"MaxIndexDiff", kSlotGetMaxIndexDiff, kSigned32},
    {"WordsCapacity", kSlotGetWordsCapacity, kUnsigned16},
    {"WordsForceSpeak", kSlotGetWordsForceSpeak, kUnsigned16},
    {"WordsAverageLength", kSlotGetWordsAverageLength, kUnsigned16},
    {"SpeedMin", kSlotGetSpeedMin, kUnsigned32},
    {"SpeedMax", kSlotGetSpeedMax, kUnsigned32},
    {"PitchMin", kSlotGetPitchMin, kUnsigned16},
    {"PitchMax", kSlotGetPitchMax, kUnsigned16},
    {"VolumeMin", kSlotGetVolumeMin, kUnsigned32},
    {"VolumeMax", kSlotGetVolumeMax, kUnsigned32},
    {"SynthName", kSlotGetSynthName, kText},
    {"InterfaceVersion", kSlotGetInterfaceVersion, kHex32},
};

static void CommandGet(Session* session, const char* unused) {
    (void)unused;
    for (size_t i = 0; i < sizeof kReadings / sizeof kReadings[0]; ++i) {
        DriverObject* driver = session->driver;
        printf("%s=", kReadings[i].name);
        switch (kReadings[i].kind) {
            case kSigned32: printf("%ld\n", (long)CallI32(driver, kReadings[i].slot)); break;
            case kUnsigned32:
                printf("%lu\n", (unsigned long)CallU32(driver, kReadings[i].slot));
                break;
            case kUnsigned16: printf("%u\n", (unsigned)CallU16(driver, kReadings[i].slot)); break;
            case kText: printf("%s\n", CallText(driver, kReadings[i].slot)); break;
            case kHex32:
                printf("0x%08lx\n", (unsigned long)CallU32(driver, kReadings[i].slot));
                break;
        }
    }
}

/* The commands that put the device into the settings the driver holds, in
 * the readable form of a speech text: the voice first, since choosing a
 * voice brings its own rates. */
static void SettingsAsSpeechText(DriverObject* driver, char* out, size_t size) {
    snprintf(out, size, "{voice %s}{speed %ld}{pitch %u}{volume %ld}",
             CallText(driver, kSlotGetVoiceName), (long)CallI32(driver, kSlotGetSpeed),
             (unsigned)CallU16(driver, kSlotGetPitch), (long)CallI32(driver, kSlotGetVolume));
}

static void CommandSpeak(Session* session, const char* source) {
    char error[160];
    char settings[kTextField + 64] = "";
    if (session->settingsPending) SettingsAsSpeechText(session->driver, settings, sizeof settings);
    char* whole = malloc(strlen(settings) + strlen(source) + 1);
    if (whole == NULL) {
        fprintf(stderr, "nivora-host: speak: out of memory\n");
        session->status = kExitUsage;
        return;
    }
    strcpy(whole, settings);
    strcat(whole, source);
    char* text = ExpandSpeechText(session->driver, whole, error, sizeof error);
    free(whole);
    if (text == NULL) {
        fprintf(stderr, "nivora-host: speak: %s\n", error);
        printf("speak refused\n");
        session->status = kExitUsage;
        return;
    }
    session->settingsPending = 0;
    printf("speak %ld\n", (long)CallI32Text(session->driver, kSlotSpeak, text));
    free(text);
}

static void CommandPoll(Session* session, const char* countText) {
    long count = 0;
    if (!ParseCount(countText, &count)) {
        fprintf(stderr, "nivora-host: poll needs a count, not \"%s\"\n", countText);
        session->status = kExitUsage;
        return;
    }
    for (long i = 0; i < count; ++i) CallI32(session->driver, kSlotPollIndex);
    PrintMarks(-1);
}

/* Polls as a screen reader does, until the callback reports `wanted` or the
 * time runs out; a poll that finds nothing is followed by a short pause so
 * that a closed port does not spin. */
static void PollUntil(Session* session, long wanted, long timeoutMs) {
    const uint32_t kIdlePauseMs = 1;
    const uint64_t deadlineUs = HostNowUs() + (uint64_t)timeoutMs * 1000u;
    for (;;) {
        CallI32(session->driver, kSlotPollIndex);
        int hadMarks = marksQueued > 0;
        if (PrintMarks(wanted)) return;
        if (HostNowUs() >= deadlineUs) break;
        if (!hadMarks) HostSleepMs(kIdlePauseMs);
    }
    printf("timeout %ld\n", wanted);
    session->status = kExitCheckFailed;
}

static void CommandStop(Session* session, const char* unused) {
    (void)unused;
    printf("stop %ld\n", (long)CallI32(session->driver, kSlotStopSpeech));
}

static void CommandClose(Session* session, const char* unused) {
    (void)unused;
    printf("close %ld\n", (long)CallI32(session->driver, kSlotClose));
}

static void CommandSleep(Session* session, const char* millisecondsText) {
    long milliseconds = 0;
    if (!ParseCount(millisecondsText, &milliseconds)) {
        fprintf(stderr, "nivora-host: sleep needs milliseconds, not \"%s\"\n", millisecondsText);
        session->status = kExitUsage;
        return;
    }
    HostSleepMs((uint32_t)milliseconds);
    printf("sleep %ld\n", milliseconds);
}

/* For scripts that drive the host alongside something else: waits until a
 * file exists, polling it, for at most kWaitForFileMs. */
enum { kWaitForFileMs = 60000, kWaitForFileStepMs = 10 };

static void CommandWaitFor(Session* session, const char* path) {
    const uint64_t giveUpAt = HostNowUs() + (uint64_t)kWaitForFileMs * 1000;
    for (;;) {
        FILE* file = fopen(path, "rb");
        if (file != NULL) {
            fclose(file);
            printf("wait-for %s\n", path);
            return;
        }
        if (HostNowUs() >= giveUpAt) break;
        HostSleepMs(kWaitForFileStepMs);
    }
    fprintf(stderr, "nivora-host: %s did not appear within %d ms\n", path, kWaitForFileMs);
    session->status = kExitUsage;
}

static void CommandNotify(Session* session, const char* valueText) {
    char* end = NULL;
    unsigned long value = strtoul(valueText, &end, 0);
    if (end == valueText || *end != '\0') {
        fprintf(stderr, "nivora-host: notify needs a number, not \"%s\"\n", valueText);
        session->status = kExitUsage;
        return;
    }
    int32_t result = CallI32U32(session->driver, kSlotNotifyHost, (uint32_t)value);
    PrintMarks(-1);
    printf("notify %ld\n", (long)result);
}

typedef void (*CommandFunction)(Session* session, const char* argument);

static const struct {
    const char* name;
    int takesArgument;
    CommandFunction run;
} kCommands[] = {
    {"open", 1, CommandOpen},     {"settings", 1, CommandSettings}, {"voices", 0, CommandVoices},
    {"get", 0, CommandGet},       {"speak", 1, CommandSpeak},       {"poll", 1, CommandPoll},
    {"stop", 0, CommandStop},     {"close", 0, CommandClose},       {"sleep", 1, CommandSleep},
    {"notify", 1, CommandNotify}, {"wait-for", 1, CommandWaitFor},
};

/* How many words the command named `name` takes up, itself included; 0 for
 * no command that `repeat` can repeat. */
static int CommandWidth(const char* name) {
    if (strcmp(name, "poll-until") == 0) return 3;
    for (size_t i = 0; i < sizeof kCommands / sizeof kCommands[0]; ++i) {
        if (strcmp(name, kCommands[i].name) == 0) return kCommands[i].takesArgument ? 2 : 1;
    }
    return 0;
}

static int RunCommand(Session* session, int argc, char** argv, int* next);

/* repeat N COMMAND...: the command N times over, as a host that calls one
 * slot again and again does. */
static int RunRepeat(Session* session, int argc, char** argv, int* next) {
    long times = 0;
    const int first = *next + 2;
    const int width = first < argc ? CommandWidth(argv[first]) : 0;
    if (first >= argc || !ParseCount(argv[*next + 1], &times) || width == 0 ||
        first + width > argc) {
        fprintf(stderr, "nivora-host: repeat needs a count and a command with its arguments\n");
        return 0;
    }
    for (long i = 0; i < times; ++i) {
        int at = first;
        if (!RunCommand(session, argc, argv, &at)) return 0;
    }
    *next = first + width;
    return 1;
}

/* Runs the command at argv[*next], advancing past it and its arguments;
 * false when the name is unknown or an argument is missing. */
static int RunCommand(Session* session, int argc, char** argv, int* next) {
    const char* name = argv[*next];
    if (strcmp(name, "repeat") == 0) return RunRepeat(session, argc, argv, next);
    if (strcmp(name, "poll-until") == 0) {
        long wanted = 0, timeoutMs = 0;
        if (*next + 2 >= argc || !ParseCount(argv[*next + 1], &wanted) ||
            !ParseCount(argv[*next + 2], &timeoutMs)) {
            fprintf(stderr, "nivora-host: poll-until needs a mark and a time-out in ms\n");
            return 0;
        }
        PollUntil(session, wanted, timeoutMs);
        *next += 3;
        return 1;
    }
    for (size_t i = 0; i < sizeof kCommands / sizeof kCommands[0]; ++i) {
        if (strcmp(name, kCommands[i].name) != 0) continue;
        if (kCommands[i].takesArgument && *next + 1 >= argc) {
            fprintf(stderr, "nivora-host: %s needs an argument\n", name);
            return 0;
        }
        kCommands[i].run(session, kCommands[i].takesArgument ? argv[*next + 1] : NULL);
        *next += kCommands[i].takesArgument ? 2 : 1;
        return 1;
    }
    fprintf(stderr, "nivora-host: unknown command \"%s\"\n", name);
    return 0;
}

/* ---- loading the library ------------------------------------------------ */

static const char kUsage[] =
    "usage: nivora-host [--callback cdecl|stdcall] [--timing] LIBRARY COMMAND...\n"
    "%s"
    "       nivora-host --help\n"
    "Drives the driver LIBRARY (libnivora.so, or nivora.dll on Windows) as a\n"
    "screen reader does, one COMMAND after another, one result line each.\n"
    "commands: open PORT | settings FILE | voices | get | speak TEXT | poll N |\n"
    "          poll-until MARK TIMEOUT_MS | stop | close | sleep MS | notify VALUE |\n"
    "          wait-for FILE (until the file exists, at most 60 s) |\n"
    "          repeat N COMMAND (the command, with its arguments, N times)\n"
    "TEXT escapes: {speed N} {pitch N} {volume N} {voice NAME} {index N} {flush}\n"
    "              \\n \\xNN \\\\ \\{\n"
    "A failed open is followed by \"cannot open PORT: \" and the reason. After\n"
    "settings FILE the next speak starts with the voice, speed, pitch and volume\n"
    "the file gave, as a screen reader sends them.\n"
    "--timing prints how long each command took; a line \"line not answering\"\n"
    "(\"line lost\": the port went away, \"line answering again\") shows when the\n"
    "device stopped or came back.\n"
    "%s"
    "Exit status: 0 all went well, 1 the library would not load, 2 bad\n"
    "arguments, 3 a poll-until timed out (or, for find --probe, no port answered).\n";

/* The usage text, to stdout when asked for, else to stderr. */
static void Usage(FILE* stream) { fprintf(stream, kUsage, kFindSynopsis, kFindHelp); }

static int AskedForHelp(const char* argument) {
    return strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0;
}

/* The callback to register for `convention`, or NULL when this build has
 * no such convention. */
static AnyFunction CallbackFor(const char* convention) {
    if (strcmp(convention, "cdecl") == 0) return (AnyFunction)OnIndexCdecl;
    if (kHostHasStdcall && strcmp(convention, "stdcall") == 0) return (AnyFunction)OnIndexStdcall;
    return NULL;
}

int main(int argc, char** argv) {
    HostBinaryOutput(stdout);
    int next = 1;
    const char* convention = "cdecl";
    const char* findLibrary = HostDefaultLibrary();
    int showTiming = 0;
    for (;;) {
        if (next < argc && AskedForHelp(argv[next])) {
            Usage(stdout);
            return kExitOk;
        } else if (next + 1 < argc && strcmp(argv[next], "--callback") == 0) {
            convention = argv[next + 1];
            next += 2;
        } else if (next + 1 < argc && strcmp(argv[next], "--library") == 0) {
            findLibrary = argv[next + 1];
            next += 2;
        } else if (next < argc && strcmp(argv[next], "--timing") == 0) {
            showTiming = 1;
            ++next;
        } else {
            break;
        }
    }
    if (next < argc && strcmp(argv[next], "find") == 0)
        return RunFindCommand(findLibrary, argc - next - 1, argv + next + 1);
    AnyFunction callback = CallbackFor(convention);
    if (callback == NULL) {
        fprintf(stderr, "nivora-host: no %s callback in this build\n", convention);
        return kExitUsage;
    }
    if (next >= argc) {
        Usage(stderr);
        return kExitUsage;
    }

    char error[256] = "";
    const char* libraryPath = argv[next++];
    DriverLibrary library;
    if (LoadDriverLibrary(libraryPath, &library, error, sizeof error) != 0) {
        fprintf(stderr, "nivora-host: cannot load %s: %s\n", libraryPath, error);
        return kExitLoadFailed;
    }
    Session session = {GetDriverObject(&library), &library, kExitOk, 0};
    if (session.driver == NULL) {
        fprintf(stderr, "nivora-host: %s hands out no driver object\n", libraryPath);
        UnloadDriverLibrary(&library);
        return kExitLoadFailed;
    }
    CallSetIndexCallback(session.driver, callback, kCallbackUserData);

    lineStateOf = library.getLineState;
    while (next < argc) {
        const uint64_t startUs = HostNowUs();
        if (!RunCommand(&session, argc, argv, &next)) {
            session.status = kExitUsage;
            break;
        }
        const uint64_t tookUs = HostNowUs() - startUs;
        ShowLineStateChange();
        if (showTiming)
            printf("took %lu.%03lu ms\n", (unsigned long)(tookUs / 1000),
                   (unsigned long)(tookUs % 1000));
        fflush(stdout);
    }
    fflush(stdout);
    UnloadDriverLibrary(&library);
    if (wrongUserDataSeen) {
        fprintf(stderr, "nivora-host: a callback was handed the wrong user data\n");
        session.status = kExitCheckFailed;
    }
    return session.status;
}
