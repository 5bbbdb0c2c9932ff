/*
 * Stamps log lines and collects them in memory until a file is opened or the held lines are
 * dropped; after that, lines go to the file or, without one, nowhere. The private helpers expect
 * the caller to hold mutex_.
 */
#include "module_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "regular_file.h"

namespace nivora::speechd {

ModuleLog::~ModuleLog() {
    if (file_ != nullptr) std::fclose(file_);
}

// A failure changes nothing: an earlier file stays in use, and lines still being held pile up
// until DropHeldLines.
bool ModuleLog::OpenFile(const std::string& path, std::string* whyNot) {
    std::lock_guard<std::mutex> hold(mutex_);
    const int fd = OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, whyNot);
    if (fd < 0) return false;
    std::FILE* file = fdopen(fd, "a");
    if (file == nullptr) {
        // No stream owns the descriptor yet, so fclose cannot release it.
        close(fd);
        *whyNot = "cannot be written";
        return false;
    }
    if (file_ != nullptr) std::fclose(file_);
    file_ = file;
    std::fputs(held_.c_str(), file_);
    std::fflush(file_);
    DropHeldLinesLocked();
    return true;
}

void ModuleLog::DropHeldLines() {
    std::lock_guard<std::mutex> hold(mutex_);
    DropHeldLinesLocked();
}

// OpenFile calls this with mutex_ already held; locking again would deadlock.
void ModuleLog::DropHeldLinesLocked() {
    holding_ = false;
    held_.clear();
    held_.shrink_to_fit();
}

void ModuleLog::Problem(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::fprintf(stderr, "sd_nivora: %s\n", text.c_str());
    WriteToFile("! " + text);
}

void ModuleLog::Traffic(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    WriteToFile(text);
}

void ModuleLog::WriteToFile(const std::string& text) {
    if (file_ == nullptr && !holding_) return;
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    char stamp[32];
    // Stamped before holding, so a held line keeps its own time: 1234.5 ms gives "  1234.500 ".
    std::snprintf(stamp, sizeof stamp, "%10.3f ", ms);
    const std::string line = stamp + text + "\n";
    if (file_ == nullptr) {
        held_ += line;
        return;
    }
    std::fputs(line.c_str(), file_);
    // Flushed per line, so an abrupt exit loses no buffered lines.
    std::fflush(file_);
}

}  // namespace nivora::speechd
