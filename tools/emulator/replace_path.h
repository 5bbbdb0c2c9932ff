// The emulator's own files in the file system (the link, the control pipe)
// replace an old one of their kind left by an earlier run, and nothing else.
#pragma once

#include <sys/types.h>

#include <string>

namespace nivora::emulator {

// Removes what is at `path` when isKind says it is of the emulator's kind;
// true when the path is free then. False, with the reason in error, when
// another kind of file is there (named by kindName).
bool ClearForReplacement(const std::string& path, bool (*isKind)(mode_t), const char* kindName,
                         std::string& error);

}  // namespace nivora::emulator
