/* Expansion of the readable speech text; see speech_text.h. */
#include "speech_text.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A growing output text; `failed` records the first error. */
typedef struct Expansion {
    char* text;
    size_t length;
    size_t capacity;
    char* error;
    size_t error_size;
    int failed;
} Expansion;

static void fail(Expansion* out, const char* what, const char* where) {
    if (out->failed) return;
    out->failed = 1;
    snprintf(out->error, out->error_size, "%s at \"%.20s\"", what, where);
}

static void append(Expansion* out, const char* bytes, size_t count) {
    if (out->length + count + 1 > out->capacity) {
        size_t capacity = out->capacity * 2 + count + 1;
        char* grown = realloc(out->text, capacity);
        if (grown == NULL) {
            fail(out, "out of memory", "");
            return;
        }
        out->text = grown;
        out->capacity = capacity;
    }
    memcpy(out->text + out->length, bytes, count);
    out->length += count;
    out->text[out->length] = '\0';
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* A backslash escape at `p`; returns the position after it. */
static const char* expand_backslash(Expansion* out, const char* p) {
    char byte;
    switch (p[1]) {
        case 'n': byte = '\n'; break;
        case '\\': byte = '\\'; break;
        case '{': byte = '{'; break;
        case 'x': {
            int high = p[2] != '\0' ? hex_digit(p[2]) : -1;
            int low = high >= 0 && p[3] != '\0' ? hex_digit(p[3]) : -1;
            if (low < 0 || high * 16 + low == 0) {
                fail(out, "\\x needs two hex digits, not 00", p);
                return p + 1;
            }
            byte = (char)(high * 16 + low);
            append(out, &byte, 1);
            return p + 4;
        }
        default: fail(out, "unknown backslash escape", p); return p + 1;
    }
    append(out, &byte, 1);
    return p + 2;
}

/* The number of a braced escape. Negative numbers pass through as their
 * 32-bit pattern, as a host handing the driver a signed value would. */
static int parse_number(const char* text, uint32_t* value) {
    char* end = NULL;
    errno = 0;
    long long number = strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0) return 0;
    if (number < -2147483648LL || number > 4294967295LL) return 0;
    *value = (uint32_t)number;
    return 1;
}

/* The command text one braced escape names, from the driver; NULL when the
 * escape is unknown or its argument malformed. */
static const char* command_for(DriverObject driver, const char* name, const char* argument) {
    static const struct {
        const char* name;
        enum DriverSlot slot;
    } numbered[] = {
        {"speed", kSlotMakeSpeedCommand},
        {"pitch", kSlotMakePitchCommand},
        {"volume", kSlotMakeVolumeCommand},
        {"index", kSlotMakeIndexCommand},
    };
    for (size_t i = 0; i < sizeof numbered / sizeof numbered[0]; ++i) {
        uint32_t value;
        if (strcmp(name, numbered[i].name) != 0) continue;
        if (argument == NULL || !parse_number(argument, &value)) return NULL;
        return driver_call_text_u32(driver, numbered[i].slot, value);
    }
    if (strcmp(name, "voice") == 0) {
        return driver_call_text_text(driver, kSlotMakeVoiceCommand,
                                     argument != NULL ? argument : "");
    }
    if (strcmp(name, "flush") == 0 && argument == NULL) {
        return driver_call_text(driver, kSlotGetFlushText);
    }
    return NULL;
}

/* A braced escape at `p`; returns the position after its closing brace. */
static const char* expand_brace(DriverObject driver, Expansion* out, const char* p) {
    const char* close = strchr(p, '}');
    if (close == NULL) {
        fail(out, "unclosed {", p);
        return p + 1;
    }
    size_t length = (size_t)(close - p - 1);
    char* inside = malloc(length + 1);
    if (inside == NULL) {
        fail(out, "out of memory", p);
        return close + 1;
    }
    memcpy(inside, p + 1, length);
    inside[length] = '\0';
    char* space = strchr(inside, ' ');
    if (space != NULL) *space = '\0';
    const char* command = command_for(driver, inside, space != NULL ? space + 1 : NULL);
    if (command == NULL) {
        fail(out, "unknown escape or bad argument", p);
    } else {
        /* The driver answers in one shared buffer: copy before the next ask. */
        append(out, command, strlen(command));
    }
    free(inside);
    return close + 1;
}

char* expand_speech_text(DriverObject driver, const char* source, char* error, size_t error_size) {
    Expansion out = {NULL, 0, 0, error, error_size, 0};
    append(&out, "", 0);
    const char* p = source;
    while (*p != '\0' && !out.failed) {
        if (*p == '\\') {
            p = expand_backslash(&out, p);
        } else if (*p == '{') {
            p = expand_brace(driver, &out, p);
        } else {
            append(&out, p, 1);
            ++p;
        }
    }
    if (out.failed) {
        free(out.text);
        return NULL;
    }
    return out.text;
}
