/*
 * Turns comparisons of a got value with a wanted one into lines on standard output and into two
 * counters that decide the exit code. The checks format their reason up front, pass or fail, and
 * hand it to PassOrFail, which alone changes the counters. FinishReport reads them, so it has to
 * come after the last check.
 */
#include "report.h"

#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

static unsigned checksRun;
static unsigned checksFailed;

static void PassOrFail(const char* name, int ok, const char* why) {
    ++checksRun;
    if (ok) {
        printf("ok   %s\n", name);
    } else {
        ++checksFailed;
        printf("FAIL %s: %s\n", name, why);
    }
    /* Flushed line by line, so the results so far are not lost if a later check crashes the
       process. */
    fflush(stdout);
}

/* A text with every byte outside printable ASCII as \xNN, cut to fit. */
static void EscapeText(char* out, size_t outSize, const char* text, size_t length) {
    size_t used = 0;
    out[0] = '\0';
    /* An escape takes four characters and the terminator one. With a buffer of 180 the last round
       starts at 174 at most and ends at 178. */
    for (size_t i = 0; i < length && used + 5 < outSize; ++i) {
        const unsigned char c = (unsigned char)text[i];
        /* The backslash is escaped too, so a literal \x41 in the text cannot pass for an escaped
           byte. */
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out[used++] = (char)c;
        } else {
            used += (size_t)snprintf(out + used, outSize - used, "\\x%02X", c);
        }
    }
    out[used] = '\0';
}

void CheckTrue(const char* name, int ok, const char* why) { PassOrFail(name, ok, why); }

void CheckInt(const char* name, int64_t got, int64_t want) {
    char why[96];
    snprintf(why, sizeof why, "got %" PRId64 ", want %" PRId64, got, want);
    PassOrFail(name, got == want, why);
}

void CheckText(const char* name, const char* got, const char* want) {
    char why[400];
    if (got == NULL) {
        PassOrFail(name, 0, "got a null pointer");
        return;
    }
    char gotText[180], wantText[180];
    EscapeText(gotText, sizeof gotText, got, strlen(got));
    EscapeText(wantText, sizeof wantText, want, strlen(want));
    snprintf(why, sizeof why, "got \"%s\", want \"%s\"", gotText, wantText);
    /* The whole strings are compared, so two texts that differ only past the cut still fail,
       though they print alike. */
    PassOrFail(name, strcmp(got, want) == 0, why);
}

void FormatHex(char* out, size_t outSize, const void* bytes, size_t length) {
    const unsigned char* b = bytes;
    size_t used = 0;
    out[0] = '\0';
    /* Three characters and a terminator must fit: a buffer of 200 shows 66 bytes in 197
       characters. */
    for (size_t i = 0; i < length && used + 4 < outSize; ++i) {
        used += (size_t)snprintf(out + used, outSize - used, i == 0 ? "%02x" : " %02x", b[i]);
    }
}

void CheckBytes(const char* name, const void* got, size_t gotLength, const void* want,
                size_t wantLength) {
    char gotHex[200], wantHex[200], why[420];
    FormatHex(gotHex, sizeof gotHex, got, gotLength);
    FormatHex(wantHex, sizeof wantHex, want, wantLength);
    snprintf(why, sizeof why, "got [%s], want [%s]", gotHex, wantHex);
    /* The lengths are compared first, so memcmp never reads past the shorter buffer. */
    PassOrFail(name, gotLength == wantLength && memcmp(got, want, gotLength) == 0, why);
}

void CheckSameAddress(const char* name, const void* got, const void* want) {
    char why[96];
    snprintf(why, sizeof why, "got %p, want %p", got, want);
    PassOrFail(name, got == want, why);
}

void Note(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fputs("note ", stdout);
    vprintf(format, args);
    fputc('\n', stdout);
    va_end(args);
    fflush(stdout);
}

int FinishReport(void) {
    if (checksRun == 0) {
        printf("status: FAIL (no checks ran)\n");
    } else if (checksFailed == 0) {
        printf("status: pass (%u checks)\n", checksRun);
    } else {
        printf("status: FAIL (%u of %u checks)\n", checksFailed, checksRun);
    }
    fflush(stdout);
    return checksRun > 0 && checksFailed == 0 ? 0 : 1;
}
