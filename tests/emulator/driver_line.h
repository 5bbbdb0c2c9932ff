// The driver's end of the emulated line, for the emulator's process tests: the
// port opened by its name as the driver opens it, set raw as the driver's Open
// sets it (or left at the kernel's modes, to show what they do), written and
// read with every wait bounded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace nivora::emulator {

using Bytes = std::vector<std::uint8_t>;

class DriverLine {
public:
    enum class Modes { kRaw, kAsFound };

    // Opens `path` non-blocking; raw unless told to keep the modes it found.
    explicit DriverLine(const std::string& path, Modes modes = Modes::kRaw);
    ~DriverLine();
    DriverLine(const DriverLine&) = delete;
    DriverLine& operator=(const DriverLine&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    // Writes every byte, waiting for room up to the read time-out; a failure
    // of the test when the line does not take them.
    void Send(const std::string& bytes);
    // One write of as much as the line takes now; -1 with errno when it fails.
    long WriteNow(const std::string& bytes);
    // Writes `chunk` again and again until a write finds no room (or fails);
    // the bytes the line took.
    std::size_t WriteUntilFull(const std::string& chunk);
    // Waits up to `timeout` for room to write; false when none came.
    bool WaitForRoom(test::Milliseconds timeout);
    // Waits up to `timeout` until the line has no room to write (looking
    // again and again: no event tells of room going away); false when room
    // was still there.
    bool WaitUntilFull(test::Milliseconds timeout);

    // Bytes sent back, until `count` have come or the wait ran out.
    Bytes Read(std::size_t count, test::Milliseconds timeout);
    // Mark bytes sent back, as numbers, until `count` have come or the wait ran out.
    std::vector<int> ReadMarks(std::size_t count);

private:
    int fd_;
};

}  // namespace nivora::emulator
