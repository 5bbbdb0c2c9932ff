/* settings-dump.exe: the seventeen settings keys of one or more INI files as
 * the Windows profile functions read them, one "Section/Key=value" line each,
 * for comparison with the native reader (tests/settings/settings_dump.cpp).
 *
 *   settings-dump.exe [--chain] FILE...
 *
 * Each key is read the way ReadSettings reads it: its section, its key, a
 * default, and a 128-byte buffer for the two texts. Numbers are printed as
 * the unsigned 32-bit answer, before any narrowing to a field's width. The
 * defaults are the values Open leaves; with --chain each file's answers
 * become the defaults of the next file, as when ReadSettings runs again on
 * the same object. Each file's block starts with a line "file N". */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#define TEXT_CAPACITY 128

struct setting {
    const char* section;
    const char* key;
    int is_text;
    UINT open_number;
    const char* open_text;
};

static const struct setting settings[] = {
    {"DefaultValues", "Volume", 0, 6, NULL},
    {"DefaultValues", "Speed", 0, 6, NULL},
    {"DefaultValues", "Pitch", 0, 50, NULL},
    {"DefaultValues", "Punctuation", 0, 5, NULL},
    {"DefaultValues", "UpperCasePitchIncrement", 0, 40, NULL},
    {"DefaultValues", "VoiceName", 1, 0, "Paul"},
    {"DefaultValues", "Language", 1, 0, "English"},
    {"General", "VolumeIncrease", 0, 1, NULL},
    {"General", "PitchIncrease", 0, 1, NULL},
    {"General", "SpeedIncrease", 0, 1, NULL},
    {"General", "MinWordsInClause", 0, 10, NULL},
    {"General", "MaxWordsInClause", 0, 20, NULL},
    {"General", "MaxIndexDiff", 0, 10, NULL},
    {"General", "WordsCapacity", 0, 100, NULL},
    {"General", "WordsForceSpeak", 0, 50, NULL},
    {"General", "WordsAverageLength", 0, 20, NULL},
    {"General", "UseInternalVoices", 0, 0, NULL},
};

#define SETTING_COUNT (sizeof settings / sizeof settings[0])

static UINT numbers[SETTING_COUNT];
static char texts[SETTING_COUNT][TEXT_CAPACITY];

static void restore_open_values(void) {
    size_t i;
    for (i = 0; i < SETTING_COUNT; ++i) {
        numbers[i] = settings[i].open_number;
        if (settings[i].is_text) strcpy(texts[i], settings[i].open_text);
    }
}

/* The default text is copied out first, as the driver's Win32 seam does,
 * since the field is both default and destination. */
static void read_file(const char* path) {
    size_t i;
    for (i = 0; i < SETTING_COUNT; ++i) {
        const struct setting* s = &settings[i];
        if (s->is_text) {
            char fallback[TEXT_CAPACITY];
            strcpy(fallback, texts[i]);
            GetPrivateProfileStringA(s->section, s->key, fallback, texts[i], TEXT_CAPACITY, path);
        } else {
            numbers[i] = GetPrivateProfileIntA(s->section, s->key, (INT)numbers[i], path);
        }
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
    restore_open_values();
    for (i = first; i < argc; ++i) {
        if (!chain) restore_open_values();
        read_file(argv[i]);
        print_file(i - first);
    }
    return 0;
}
