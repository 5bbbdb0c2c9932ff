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
    size_t errorSize;
    int failed;
} Expansion;

static void Fail(Expansion* out, const char* what, const char* where) {
    if (out->failed) return;
    out->failed = 1;
    snprintf(out->error, out->errorSize, "%s at \"%.20s\"", what, where);
}

static void Append(Expansion* out, const char* bytes, size_t count) {
    if (out->length + count + 1 > out->capacity) {
        size_t capacity = out->capacity * 2 + count + 1;
        char* grown = realloc(out->text, capacity);
        if (grown == NULL) {
            Fail(out, "out of memory", "");
            return;
        }
        out->text = grown;
        out->capacity = capacity;
    }
    memcpy(out->text + out->length, bytes, count);
    out->length += count;
    out->text[out->length] = '\0';
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* A backslash escape at `p`; returns the position after it. */
static const char* ExpandBackslash(Expansion* out, const char* p) {
    char byte;
    switch (p[1]) {
        case 'n': byte = '\n'; break;
        case '\\': byte = '\\'; break;
        case '{': byte = '{'; break;
        case 'x': {
            int high = p[2] != '\0' ? HexDigit(p[2]) : -1;
            int low = high >= 0 && p[3] != '\0' ? HexDigit(p[3]) : -1;
            if (low < 0 || high * 16 + low == 0) {
                Fail(out, "\\x needs two hex digits, not 00", p);
                return p + 1;
            }
            byte = (char)(high * 16 + low);
            Append(out, &byte, 1);
            return p + 4;
        }
        default: Fail(out, "unknown backslash escape", p); return p + 1;
    }
    Append(out, &byte, 1);
    return p + 2;
}

/* The number of a braced escape. Negative numbers pass through as their
 * 32-bit pattern, as a host handing the driver a signed value would. */
static int ParseNumber(const char* text, uint32_t* value) {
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
static const char* CommandFor(DriverObject* driver, const char* name, const char* argument) {
    static const struct {
        const char* name;
        DriverSlot slot;
    } numbered[] = {
        {"speed", kSlotMakeSpeedCommand},
        {"pitch", kSlotMakePitchCommand},
        {"volume", kSlotMakeVolumeCommand},
        {"index", kSlotMakeIndexCommand},
    };
    for (size_t i = 0; i < sizeof numbered / sizeof numbered[0]; ++i) {
        uint32_t value;
        if (strcmp(name, numbered[i].name) != 0) continue;
        if (argument == NULL || !ParseNumber(argument, &value)) return NULL;
        return CallTextU32(driver, numbered[i].slot, value);
    }
    if (strcmp(name, "voice") == 0) {
        return CallTextText(driver, kSlotMakeVoiceCommand, argument != NULL ? argument : "");
    }
    if (strcmp(name, "flush") == 0 && argument == NULL) {
        return CallText(driver, kSlotGetFlushText);
    }
    return NULL;
}

/* A braced escape at `p`; returns the position after its closing brace. */
static const char* ExpandBrace(DriverObject* driver, Expansion* out, const char* p) {
    const char* close = strchr(p, '}');
    if (close == NULL) {
        Fail(out, "unclosed {", p);
        return p + 1;
    }
    size_t length = (size_t)(close - p - 1);
    char* inside = malloc(length + 1);
    if (inside == NULL) {
        Fail(out, "out of memory", p);
        return close + 1;
    }
    memcpy(inside, p + 1, length);
    inside[length] = '\0';
    char* space = strchr(inside, ' ');
    if (space != NULL) *space = '\0';
    const char* command = CommandFor(driver, inside, space != NULL ? space + 1 : NULL);
    if (command == NULL) {
        Fail(out, "unknown escape or bad argument", p);
    } else {
        /* The driver answers in one shared buffer: copy before the next ask. */
        Append(out, command, strlen(command));
    }
    free(inside);
    return close + 1;
}

char* ExpandSpeechText(DriverObject* driver, const char* source, char* error, size_t errorSize) {
    Expansion out = {NULL, 0, 0, error, errorSize, 0};
    Append(&out, "", 0);
    const char* p = source;
    while (*p != '\0' && !out.failed) {
        if (*p == '\\') {
            p = ExpandBackslash(&out, p);
        } else if (*p == '{') {
            p = ExpandBrace(driver, &out, p);
        } else {
            Append(&out, p, 1);
            ++p;
        }
    }
    if (out.failed) {
        free(out.text);
        return NULL;
    }
    return out.text;
}
