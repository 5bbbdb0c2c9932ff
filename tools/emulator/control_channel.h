// ControlChannel: the named pipe (FIFO) the emulator takes its far-end
// commands from, one a line: `echo hold > PATH` from a shell, or a test
// writing to it. The emulator holds the pipe open for writing too, so it
// never sees the end of the file between two writers.
#pragma once

#include <string>
#include <vector>

namespace nivora::emulator {

class ControlChannel {
public:
    ControlChannel() = default;
    ~ControlChannel();  // closes the pipe and removes it
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // Makes a FIFO at path (replacing an old FIFO there, never another kind
    // of file) and opens it; false with the reason in error.
    bool Open(const std::string& path, std::string& error);
    // The descriptor to poll for input; -1 when there is no channel.
    int Fd() const { return fd_; }

    // Reads what has arrived; the complete lines, without their newlines.
    std::vector<std::string> TakeLines();

private:
    int fd_ = -1;
    std::string path_;
    std::string pending_;  // the start of a line whose newline has not come yet
};

}  // namespace nivora::emulator
