// The module's log: problems always go to stderr (which the daemon may keep
// or drop); with NivoraLog set, they and every protocol line in and out go to
// that file too, each with the milliseconds since the module started. The
// file is named in the configuration, which is read at INIT: lines from
// before are held until then.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace nivora::speechd {

class ModuleLog {
public:
    ModuleLog() : start_(std::chrono::steady_clock::now()) {}
    ~ModuleLog();

    // Appends to `path` from now on, the lines held so far first; false, with
    // `whyNot` set, when it cannot be opened or is no regular file (a FIFO
    // would make every write wait for a reader).
    bool OpenFile(const std::string& path, std::string* whyNot);
    // No file is coming: the lines held so far are dropped.
    void DropHeldLines();
    void Problem(const std::string& text);  // stderr and the file
    void Traffic(const std::string& text);  // the file only

private:
    void WriteToFile(const std::string& text);
    void DropHeldLinesLocked();

    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    bool holding_ = true;
    std::string held_;
    const std::chrono::steady_clock::time_point start_;
};

}  // namespace nivora::speechd
