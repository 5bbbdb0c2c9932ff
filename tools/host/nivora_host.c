/* nivora-host: loads a driver library and drives it as the screen reader
 * does, through the driver object's table by slot number, one command after
 * another, printing one result line per command (a line per index mark).
 *
 * Divisions: index marks (the callbacks and their queue); commands, one
 * function each, and the table that names them; loading the library; main. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "driver_object.h"
#include "host_platform.h"
#include "speech_text.h"

enum ExitStatus {
    kExitOk = 0,
    kExitLoadFailed = 1,
    kExitUsage = 2,
    kExitCheckFailed = 3, /* a poll-until timed out, or a callback was handed wrong user data */
};

/* ---- index marks -------------------------------------------------------- */

/* Handed to SetIndexCallback and expected back in every callback, so that a
 * driver that passes its arguments wrongly is caught. */
static const uint32_t kCallbackUserData = 0x5eed1dea;
/* The callback answers index + this, so that NotifyHost's result shows it
 * came from the callback and not from the argument. */
static const int32_t kCallbackReplyOffset = 1000;

#define MARK_QUEUE_SIZE 4096
static uint32_t mark_queue[MARK_QUEUE_SIZE];
static size_t marks_queued;
static size_t marks_lost;
static int wrong_user_data_seen;

static int32_t record_mark(uint32_t user_data, uint32_t index) {
    if (user_data != kCallbackUserData) wrong_user_data_seen = 1;
    if (marks_queued < MARK_QUEUE_SIZE) {
        mark_queue[marks_queued++] = index;
    } else {
        ++marks_lost;
    }
    return (int32_t)index + kCallbackReplyOffset;
}

static int32_t on_index_cdecl(uint32_t user_data, uint32_t index) {
    return record_mark(user_data, index);
}

#if defined(_WIN32) && defined(__i386__)
/* A callback that pops its own two arguments, as some hosts register. */
static int32_t __attribute__((stdcall)) on_index_stdcall(uint32_t user_data, uint32_t index) {
    return record_mark(user_data, index);
}
#endif

/* Prints the marks the callback received since the last call, oldest first;
 * true when one of them was `wanted`. */
static int print_marks(int64_t wanted) {
    int found = 0;
    for (size_t i = 0; i < marks_queued; ++i) {
        printf("mark %lu\n", (unsigned long)mark_queue[i]);
        if ((int64_t)mark_queue[i] == wanted) found = 1;
    }
    marks_queued = 0;
    if (marks_lost > 0) {
        printf("marks lost %lu\n", (unsigned long)marks_lost);
        marks_lost = 0;
    }
    return found;
}

/* ---- commands ----------------------------------------------------------- */

typedef struct Session {
    DriverObject driver;
    int status; /* an ExitStatus; the worst seen so far */
} Session;

static int parse_count(const char* text, long* value) {
    char* end = NULL;
    long number = strtol(text, &end, 10);
    if (end == text || *end != '\0' || number < 0) return 0;
    *value = number;
    return 1;
}

static void command_open(Session* session, const char* port) {
    printf("open %ld\n", (long)driver_open(session->driver, port));
}

static void command_settings(Session* session, const char* path) {
    printf("settings %ld\n", (long)driver_call_i32_text(session->driver, kSlotReadSettings, path));
}

static void command_voices(Session* session, const char* unused) {
    (void)unused;
    const char* names[DRIVER_VOICE_SLOTS] = {0};
    uint16_t count = 0;
    driver_enumerate_voices(session->driver, names, &count);
    printf("voices %u", (unsigned)count);
    for (uint16_t i = 0; i < count && i < DRIVER_VOICE_SLOTS; ++i) printf(" %s", names[i]);
    printf("\n");
}

enum ResultKind { kSigned32, kUnsigned32, kUnsigned16, kText, kHex32 };

/* What `get` prints: the settings under their settings-file keys, then the
 * ranges and the fixed names. */
static const struct {
    const char* name;
    enum DriverSlot slot;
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

static void command_get(Session* session, const char* unused) {
    (void)unused;
    for (size_t i = 0; i < sizeof kReadings / sizeof kReadings[0]; ++i) {
        DriverObject driver = session->driver;
        printf("%s=", kReadings[i].name);
        switch (kReadings[i].kind) {
            case kSigned32:
                printf("%ld\n", (long)driver_call_i32(driver, kReadings[i].slot));
                break;
            case kUnsigned32:
                printf("%lu\n", (unsigned long)driver_call_u32(driver, kReadings[i].slot));
                break;
            case kUnsigned16:
                printf("%u\n", (unsigned)driver_call_u16(driver, kReadings[i].slot));
                break;
            case kText: printf("%s\n", driver_call_text(driver, kReadings[i].slot)); break;
            case kHex32:
                printf("0x%08lx\n", (unsigned long)driver_call_u32(driver, kReadings[i].slot));
                break;
        }
    }
}

static void command_speak(Session* session, const char* source) {
    char error[160];
    char* text = expand_speech_text(session->driver, source, error, sizeof error);
    if (text == NULL) {
        fprintf(stderr, "nivora-host: speak: %s\n", error);
        printf("speak refused\n");
        session->status = kExitUsage;
        return;
    }
    printf("speak %ld\n", (long)driver_call_i32_text(session->driver, kSlotSpeak, text));
    free(text);
}

static void command_poll(Session* session, const char* count_text) {
    long count = 0;
    if (!parse_count(count_text, &count)) {
        fprintf(stderr, "nivora-host: poll needs a count, not \"%s\"\n", count_text);
        session->status = kExitUsage;
        return;
    }
    for (long i = 0; i < count; ++i) driver_call_i32(session->driver, kSlotPollIndex);
    print_marks(-1);
}

/* Polls as a screen reader does, until the callback reports `wanted` or the
 * time runs out; a poll that finds nothing is followed by a short pause so
 * that a closed port does not spin. */
static void poll_until(Session* session, long wanted, long timeout_ms) {
    const uint32_t kIdlePauseMs = 1;
    const int64_t deadline = host_now_ms() + timeout_ms;
    for (;;) {
        driver_call_i32(session->driver, kSlotPollIndex);
        int had_marks = marks_queued > 0;
        if (print_marks(wanted)) return;
        if (host_now_ms() >= deadline) break;
        if (!had_marks) host_sleep_ms(kIdlePauseMs);
    }
    printf("timeout %ld\n", wanted);
    session->status = kExitCheckFailed;
}

static void command_stop(Session* session, const char* unused) {
    (void)unused;
    printf("stop %ld\n", (long)driver_call_i32(session->driver, kSlotStopSpeech));
}

static void command_close(Session* session, const char* unused) {
    (void)unused;
    printf("close %ld\n", (long)driver_call_i32(session->driver, kSlotClose));
}

static void command_sleep(Session* session, const char* milliseconds_text) {
    long milliseconds = 0;
    if (!parse_count(milliseconds_text, &milliseconds)) {
        fprintf(stderr, "nivora-host: sleep needs milliseconds, not \"%s\"\n", milliseconds_text);
        session->status = kExitUsage;
        return;
    }
    host_sleep_ms((uint32_t)milliseconds);
    printf("sleep %ld\n", milliseconds);
}

static void command_notify(Session* session, const char* value_text) {
    char* end = NULL;
    unsigned long value = strtoul(value_text, &end, 0);
    if (end == value_text || *end != '\0') {
        fprintf(stderr, "nivora-host: notify needs a number, not \"%s\"\n", value_text);
        session->status = kExitUsage;
        return;
    }
    int32_t result = driver_call_i32_u32(session->driver, kSlotNotifyHost, (uint32_t)value);
    print_marks(-1);
    printf("notify %ld\n", (long)result);
}

typedef void (*CommandFunction)(Session* session, const char* argument);

static const struct {
    const char* name;
    int takes_argument;
    CommandFunction run;
} kCommands[] = {
    {"open", 1, command_open},     {"settings", 1, command_settings}, {"voices", 0, command_voices},
    {"get", 0, command_get},       {"speak", 1, command_speak},       {"poll", 1, command_poll},
    {"stop", 0, command_stop},     {"close", 0, command_close},       {"sleep", 1, command_sleep},
    {"notify", 1, command_notify},
};

/* Runs the command at argv[*next], advancing past it and its arguments;
 * false when the name is unknown or an argument is missing. */
static int run_command(Session* session, int argc, char** argv, int* next) {
    const char* name = argv[*next];
    if (strcmp(name, "poll-until") == 0) {
        long wanted = 0, timeout_ms = 0;
        if (*next + 2 >= argc || !parse_count(argv[*next + 1], &wanted) ||
            !parse_count(argv[*next + 2], &timeout_ms)) {
            fprintf(stderr, "nivora-host: poll-until needs a mark and a time-out in ms\n");
            return 0;
        }
        poll_until(session, wanted, timeout_ms);
        *next += 3;
        return 1;
    }
    for (size_t i = 0; i < sizeof kCommands / sizeof kCommands[0]; ++i) {
        if (strcmp(name, kCommands[i].name) != 0) continue;
        if (kCommands[i].takes_argument && *next + 1 >= argc) {
            fprintf(stderr, "nivora-host: %s needs an argument\n", name);
            return 0;
        }
        kCommands[i].run(session, kCommands[i].takes_argument ? argv[*next + 1] : NULL);
        *next += kCommands[i].takes_argument ? 2 : 1;
        return 1;
    }
    fprintf(stderr, "nivora-host: unknown command \"%s\"\n", name);
    return 0;
}

/* ---- loading the library ------------------------------------------------ */

static void usage(void) {
    fprintf(stderr,
            "usage: nivora-host [--callback cdecl|stdcall] LIBRARY COMMAND...\n"
            "commands: open PORT | settings FILE | voices | get | speak TEXT | poll N |\n"
            "          poll-until MARK TIMEOUT_MS | stop | close | sleep MS | notify VALUE\n"
            "TEXT escapes: {speed N} {pitch N} {volume N} {voice NAME} {index N} {flush}\n"
            "              \\n \\xNN \\\\ \\{\n");
}

/* The callback to register for `convention`, or NULL when this build has
 * no such convention. */
static IndexCallback callback_for(const char* convention) {
    if (strcmp(convention, "cdecl") == 0) return on_index_cdecl;
#if defined(_WIN32) && defined(__i386__)
    if (strcmp(convention, "stdcall") == 0) return (IndexCallback)on_index_stdcall;
#endif
    return NULL;
}

int main(int argc, char** argv) {
    host_prepare_stdout();
    int next = 1;
    const char* convention = "cdecl";
    if (next + 1 < argc && strcmp(argv[next], "--callback") == 0) {
        convention = argv[next + 1];
        next += 2;
    }
    IndexCallback callback = callback_for(convention);
    if (callback == NULL) {
        fprintf(stderr, "nivora-host: no %s callback in this build\n", convention);
        return kExitUsage;
    }
    if (next >= argc) {
        usage();
        return kExitUsage;
    }

    char error[256] = "";
    const char* library_path = argv[next++];
    void* library = host_load_library(library_path, error, (int)sizeof error);
    if (library == NULL) {
        fprintf(stderr, "nivora-host: cannot load %s: %s\n", library_path, error);
        return kExitLoadFailed;
    }
    GetInterfaceExport get_interface = host_find_get_interface(library, "GetTTSInterface");
    Session session = {{NULL}, kExitOk};
    if (get_interface == NULL || get_interface(&session.driver.self) != 0 ||
        session.driver.self == NULL) {
        fprintf(stderr, "nivora-host: %s hands out no driver object\n", library_path);
        host_unload_library(library);
        return kExitLoadFailed;
    }
    driver_set_index_callback(session.driver, callback, kCallbackUserData);

    while (next < argc) {
        if (!run_command(&session, argc, argv, &next)) {
            session.status = kExitUsage;
            break;
        }
        fflush(stdout);
    }
    fflush(stdout);
    host_unload_library(library);
    if (wrong_user_data_seen) {
        fprintf(stderr, "nivora-host: a callback was handed the wrong user data\n");
        session.status = kExitCheckFailed;
    }
    return session.status;
}
