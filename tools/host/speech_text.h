/* The readable form of a text for Speak. Braced escapes stand for the
 * command texts the driver itself hands out, fetched from it at expansion:
 *   {speed N} {pitch N} {volume N} {index N}  MakeSpeed/Pitch/Volume/IndexCommand(N)
 *   {voice NAME}                               MakeVoiceCommand(NAME)
 *   {flush}                                    GetFlushText()
 * and backslash escapes stand for single bytes: \n a newline, \xNN the byte
 * NN (hex, not 00), \\ a backslash, \{ an opening brace. */
#ifndef NIVORA_HOST_SPEECH_TEXT_H
#define NIVORA_HOST_SPEECH_TEXT_H

#include <stddef.h>

#include "host_abi.h"

/* Expands `source` into a newly allocated, terminated text; the caller frees
 * it. Returns NULL with a reason in `error` when the source is malformed. */
char* ExpandSpeechText(DriverObject* driver, const char* source, char* error, size_t errorSize);

#endif
