// A fault shim over the C library calls the POSIX port backend makes, as
// SQLite's test VFS wraps the real file layer: the backend runs whole and
// unchanged on a real pseudo-terminal, and chosen calls on its port fail,
// are interrupted or fall short, by countdown, transiently or for good.
//
// A program that links nivora_libc_faults is linked with the linker's symbol
// wrapping (-Wl,--wrap) for open, read, write, poll, ioctl, tcgetattr,
// tcsetattr, tcflush, close and flock, so every such call the program's
// objects make passes here first. Calls on anything but the watched port
// (the far end's master, the test's own files), and every call while no
// LibcFaults lives, go on to the C library unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nivora::faults {

enum class Call : std::uint8_t {
    kOpen,
    kRead,
    kWrite,
    kPoll,
    kIoctl,
    kTcgetattr,
    kTcsetattr,
    kTcflush,
    kClose,
    kFlock,
};
constexpr int kCallKinds = 10;

const char* NameOf(Call call);

// `times`: every call from the countdown's end on.
constexpr int kPersistent = -1;

// After `countdown` calls of `call` on the watched port have passed, the
// next `times` fail with `error` (as if interrupted before they did
// anything, for EINTR; a close still releases its descriptor, as Linux's
// does), then calls pass again. With `shortWrite` set, a write takes only
// its first `shortWrite` bytes instead, and succeeds; with `partialMode`, a
// tcsetattr applies the line's speed and control flags but leaves its input,
// output and local flags as they were, and succeeds.
struct Fault {
    Call call;
    int countdown = 0;
    int error = 0;
    int times = 1;
    std::int64_t shortWrite = -1;
    bool partialMode = false;
};

// While it lives, the faults it is given befall the port opened by the path
// it watches: the calls that open it, and every call on a descriptor so
// opened until that is closed. One lives at a time.
class LibcFaults {
public:
    explicit LibcFaults(std::string portPath);
    ~LibcFaults();
    LibcFaults(const LibcFaults&) = delete;
    LibcFaults& operator=(const LibcFaults&) = delete;

    void Inject(const Fault& fault);

    // Calls of `call` on the watched port so far, and those a fault befell.
    int Calls(Call call) const;
    int Injected(Call call) const;

    // The shim's own use: whether this call of `call` on the port is to
    // fail, and how. Counts the call.
    const Fault* Due(Call call);
    bool Watches(int fd) const;
    bool WatchesPath(const char* path) const { return path != nullptr && path == portPath_; }
    void NoteOpened(int fd) { fds_.push_back(fd); }
    void NoteClosed(int fd);

private:
    std::string portPath_;
    std::vector<int> fds_;
    std::vector<Fault> armed_;
    int calls_[kCallKinds] = {};
    int injected_[kCallKinds] = {};
};

}  // namespace nivora::faults
