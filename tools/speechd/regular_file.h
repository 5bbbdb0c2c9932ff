// The files the module opens itself (its configuration, its log) and the
// settings file it hands to the driver must be regular files: opening a FIFO
// waits for the other end, and a device can be read for ever, while the
// daemon waits for the module's answer to INIT.
#pragma once

#include <string>

namespace nivora::speechd {

// Why `path`, which exists, is no regular file ("is a FIFO", ...); empty when
// it is one or when nothing is there.
std::string WhyNotARegularFile(const std::string& path);

// Opens `path` with `flags` (made with mode 0666 less the umask when
// `flags` hold O_CREAT) when it is a regular file, without ever waiting;
// -1 otherwise, with `whyNot` set.
int OpenRegularFile(const std::string& path, int flags, std::string* whyNot);

// The whole of the regular file at `path` into `text`; false, with `whyNot`
// set, when it is none or cannot be read.
bool ReadRegularFile(const std::string& path, std::string* text, std::string* whyNot);

}  // namespace nivora::speechd
