/* One line per check on standard output ("ok   name" or "FAIL name: why"),
 * notes for the test runner ("note ..."), and a final status line. */
#ifndef NIVORA_ABI_REPORT_H
#define NIVORA_ABI_REPORT_H

#include <stddef.h>
#include <stdint.h>

void CheckTrue(const char* name, int ok, const char* why);
void CheckInt(const char* name, int64_t got, int64_t want);
/* `got` may be null, which never matches. */
void CheckText(const char* name, const char* got, const char* want);
void CheckBytes(const char* name, const void* got, size_t gotLength, const void* want,
                size_t wantLength);
void CheckSameAddress(const char* name, const void* got, const void* want);

void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* Writes `length` bytes as two-digit hex numbers separated by spaces. */
void FormatHex(char* out, size_t outSize, const void* bytes, size_t length);

/* Prints the status line; the process's exit code: 0 only when at least one
 * check ran and every check passed. */
int FinishReport(void);

#endif
