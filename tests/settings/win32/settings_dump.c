/* settings-dump.exe: the settings keys of one or more INI files as
 * the Windows profile functions read them, one "Section/Key=value" line each,
 * for comparison with the native reader (tests/settings/settings_dump.cpp).
 *
 *   settings-dump.exe [--chain] FILE...
 *
 * Each key is read the way ReadSettings reads it: its section, its key, a
 * default, and a 128-byte buffer for the two texts (260 for the log's path).
 * Numbers are printed as the unsigned 32-bit answer, before any narrowing to
 * a field's width. The defaults are the values Open leaves; with --chain each
 * file's answers become the defaults of the next file, as when ReadSettings
 * runs again on the same object, except for the two [Diagnostics] keys,
 * which ReadSettings asks afresh every time. Each file's block starts with a
 * line "file N". After the answers, one line per key tells whether the file
 * gave it a value ("Section/Key.found=1"), asked as the driver's Win32 seam
 * asks it: once more, with a default that no settings file holds. */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#define TEXT_CAPACITY 128
#define LOG_PATH_CAPACITY 260

struct setting {
    const char* section;
    const char* key;
    int is_text;
    UINT open_number;
    const char* open_text;
    DWORD capacity; /* texts only */
    int chained;    /* with --chain, the answer is the next file's default */
};

static const struct setting settings[] = {
    {"DefaultValues", "Volume", 0, 6, NULL, TEXT_CAPACITY, 1},
    {"DefaultValues", "Speed", 0, 6, NULL, TEXT_CAPACITY, 1},
    {"DefaultValues", "Pitch", 0, 50, NULL, TEXT_CAPACITY, 1},
    {"DefaultValues", "Punctuation", 0, 5, NULL, TEXT_CAPACITY, 1},
    {"DefaultValues", "UpperCasePitchIncrement", 0, 40, NULL, TEXT_CAPACITY, 1},
    {"DefaultValues", "VoiceName", 1, 0, "Paul", TEXT_CAPACITY, 1},
    {"DefaultValues", "Language", 1, 0, "English", TEXT_CAPACITY, 1},
    {"General", "VolumeIncrease", 0, 1, NULL, TEXT_CAPACITY, 1},
    {"General", "PitchIncrease", 0, 1, NULL, TEXT_CAPACITY, 1},
    {"General", "SpeedIncrease", 0, 1, NULL, TEXT_CAPACITY, 1},
    {"General", "MinWordsInClause", 0, 10, NULL, TEXT_CAPACITY, 1},
    {"General", "MaxWordsInClause", 0, 20, NULL, TEXT_CAPACITY, 1},
    {"General", "MaxIndexDiff", 0, 10, NULL, TEXT_CAPACITY, 1},
    {"General", "WordsCapacity", 0, 100, NULL, TEXT_CAPACITY, 1},
    {"General", "WordsForceSpeak", 0, 50, NULL, TEXT_CAPACITY, 1},
    {"General", "WordsAverageLength", 0, 20, NULL, TEXT_CAPACITY, 1},
    {"General", "UseInternalVoices", 0, 0, NULL, TEXT_CAPACITY, 1},
    {"Diagnostics", "LogFile", 1, 0, "", LOG_PATH_CAPACITY, 0},
    {"Diagnostics", "LogWire", 0, 0, NULL, TEXT_CAPACITY, 0},
};

#define SETTING_COUNT (sizeof settings / sizeof settings[0])

static UINT numbers[SETTING_COUNT];
static char texts[SETTING_COUNT][LOG_PATH_CAPACITY];
static int found[SETTING_COUNT];

/* The defaults of every key (all), or of those ReadSettings asks afresh. */
static void restore_open_values(int all) {
    size_t i;
    for (i = 0; i < SETTING_COUNT; ++i) {
        if (!all && settings[i].chained) continue;
        numbers[i] = settings[i].open_number;
        if (settings[i].is_text) strcpy(texts[i], settings[i].open_text);
    }
}

/* The default text is copied out first, as the driver's Win32 seam does,
 * since the field is both default and destination. */
static void read_file(const char* path) {
    static const char absent[] = "\x01";
    size_t i;
    for (i = 0; i < SETTING_COUNT; ++i) {
        const struct setting* s = &settings[i];
        char probe[sizeof absent];
        if (s->is_text) {
            char fallback[LOG_PATH_CAPACITY];
            strcpy(fallback, texts[i]);
            GetPrivateProfileStringA(s->section, s->key, fallback, texts[i], s->capacity, path);
        } else {
            numbers[i] = GetPrivateProfileIntA(s->section, s->key, (INT)numbers[i], path);
        }
        GetPrivateProfileStringA(s->section, s->key, absent, probe, sizeof probe, path);
        found[i] = strcmp(probe, absent) != 0;
    }
}

static void print_file(int index) {
    size_t i;
    printf("file %d\n", index);
    for (i = 0; i < SETTING_COUNT; ++i) {
        if (settings[i].is_text)
            printf("%s/%s=%s\n", settings[i].section, settings[i].key, texts[i]);
        else
            printf("%s/%s=%u\n", settings[i].section, settings[i].key, numbers[i]);
    }
    for (i = 0; i < SETTING_COUNT; ++i)
        printf("%s/%s.found=%d\n", settings[i].section, settings[i].key, found[i]);
}

int main(int argc, char** argv) {
    int chain = 0;
    int first = 1;
    int i;

    _setmode(_fileno(stdout), _O_BINARY);
    if (argc > 1 && strcmp(argv[1], "--chain") == 0) {
        chain = 1;
        first = 2;
    }
    if (first >= argc) {
        fprintf(stderr, "usage: settings-dump.exe [--chain] FILE...\n");
        return 2;
    }
    restore_open_values(1);
    for (i = first; i < argc; ++i) {
        restore_open_values(!chain);
        read_file(argv[i]);
        print_file(i - first);
    }
    return 0;
}
