// The shim: the faults a LibcFaults holds, and the wrapped C library calls
// that consult it before they go on to the real ones.
#include "tests/pty/libc_faults.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace nivora::faults {

namespace {

// The one shim the wrapped calls consult. The constructor claims it and the destructor clears it;
// while it is null the wrappers go straight to the real calls.
std::atomic<LibcFaults*> active{nullptr};

}  // namespace

const char* NameOf(Call call) {
    switch (call) {
        case Call::kOpen: return "open";
        case Call::kRead: return "read";
        case Call::kWrite: return "write";
        case Call::kPoll: return "poll";
        case Call::kIoctl: return "ioctl";
        case Call::kTcgetattr: return "tcgetattr";
        case Call::kTcsetattr: return "tcsetattr";
        case Call::kTcflush: return "tcflush";
        case Call::kClose: return "close";
        case Call::kFlock: return "flock";
    }
    // Reached only by a value outside the enumerators, so the result is never null.
    return "?";
}

LibcFaults::LibcFaults(std::string portPath) : portPath_(std::move(portPath)) {
    LibcFaults* none = nullptr;
    // Claims the slot only if it is still null, in one atomic step, so a second shim can't
    // displace the first.
    if (!active.compare_exchange_strong(none, this)) {
        std::fprintf(stderr, "LibcFaults: one lives already\n");
        std::abort();
    }
}

// The watched descriptors go with the object, so a port still open from this shim is not watched
// by the next one.
LibcFaults::~LibcFaults() { active = nullptr; }

// The fault is copied. Appending may move the vector's storage, so a pointer Due returned earlier
// must not be used after this.
void LibcFaults::Inject(const Fault& fault) { armed_.push_back(fault); }

// Struck calls are included, since Due counts a call before it looks for a fault.
int LibcFaults::Calls(Call call) const { return calls_[static_cast<int>(call)]; }

int LibcFaults::Injected(Call call) const { return injected_[static_cast<int>(call)]; }

// The call's number among its kind decides: the countdown's calls pass, the
// fault's `times` are struck, and the calls after them pass again.
const Fault* LibcFaults::Due(Call call) {
    // Numbers start at 0 and run from the shim's creation, not from Inject. With countdown 2 and
    // times 3, calls 0 and 1 pass, 2, 3 and 4 are struck, and 5 passes.
    const int number = calls_[static_cast<int>(call)]++;
    for (const Fault& fault : armed_) {
        if (fault.call != call || number < fault.countdown) continue;
        // kPersistent is -1, so without its own test the bound would be countdown - 1 and the
        // fault would never strike.
        if (fault.times != kPersistent && number >= fault.countdown + fault.times) continue;
        ++injected_[static_cast<int>(call)];
        // The first match in the order of injection wins; faults that overlap on one call don't
        // add up.
        return &fault;
    }
    return nullptr;
}

bool LibcFaults::Watches(int fd) const {
    return std::find(fds_.begin(), fds_.end(), fd) != fds_.end();
}

void LibcFaults::NoteClosed(int fd) {
    fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
}

}  // namespace nivora::faults

// ---- the wrapped calls ---------------------------------------------------------

using nivora::faults::Call;
using nivora::faults::Fault;
using nivora::faults::LibcFaults;

namespace {

// The shim, when one lives and `fd` is its port's.
LibcFaults* ShimFor(int fd) {
    // Loaded once, so the null test and the use see the same pointer.
    LibcFaults* shim = nivora::faults::active.load();
    return shim != nullptr && shim->Watches(fd) ? shim : nullptr;
}

// The fault due for this call on `fd`, if any; counts the call.
const Fault* DueOn(int fd, Call call) {
    LibcFaults* shim = ShimFor(fd);
    // Null covers both an unwatched descriptor and a call with no fault due; callers treat them
    // alike and make the real call.
    return shim != nullptr ? shim->Due(call) : nullptr;
}

int FailWith(const Fault& fault) {
    errno = fault.error;
    return -1;
}

}  // namespace

extern "C" {

// With --wrap, the linker binds each __real_ name to the C library's function and sends plain
// calls to the __wrap_ one. C linkage keeps the names unmangled so that they match.
int __real_open(const char* path, int flags, ...);
ssize_t __real_read(int fd, void* buffer, size_t count);
ssize_t __real_write(int fd, const void* buffer, size_t count);
int __real_poll(pollfd* entries, nfds_t count, int timeoutMs);
int __real_ioctl(int fd, unsigned long request, ...);
int __real_tcgetattr(int fd, termios* tio);
int __real_tcsetattr(int fd, int when, const termios* tio);
int __real_tcflush(int fd, int queues);
int __real_close(int fd);
int __real_flock(int fd, int operation);

int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    LibcFaults* shim = nivora::faults::active.load();
    // The path is compared as text, so a link to the same device under another name is not
    // watched.
    if (shim == nullptr || !shim->WatchesPath(path)) return __real_open(path, flags, mode);
    if (const Fault* fault = shim->Due(Call::kOpen)) return FailWith(*fault);
    const int fd = __real_open(path, flags, mode);
    // Only a successful open is noted; from here the other wrappers recognise the descriptor.
    if (fd >= 0) shim->NoteOpened(fd);
    return fd;
}

ssize_t __wrap_read(int fd, void* buffer, size_t count) {
    if (const Fault* fault = DueOn(fd, Call::kRead)) return FailWith(*fault);
    return __real_read(fd, buffer, count);
}

ssize_t __wrap_write(int fd, const void* buffer, size_t count) {
    const Fault* fault = DueOn(fd, Call::kWrite);
    if (fault == nullptr) return __real_write(fd, buffer, count);
    // A negative shortWrite, the default, means an ordinary failure; 0 is a valid limit.
    if (fault->shortWrite < 0) return FailWith(*fault);
    const auto most = static_cast<size_t>(fault->shortWrite);
    // With a limit of 3, a write of 10 bytes sends 3 and one of 2 sends both.
    return __real_write(fd, buffer, count < most ? count : most);
}

int __wrap_poll(pollfd* entries, nfds_t count, int timeoutMs) {
    for (nfds_t i = 0; i < count; ++i) {
        // One poll counts once for each entry on the port. A fault ends the loop, so later entries
        // go uncounted and no entry's revents is filled in.
        if (const Fault* fault = DueOn(entries[i].fd, Call::kPoll)) return FailWith(*fault);
    }
    return __real_poll(entries, count, timeoutMs);
}

int __wrap_ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    // Requests share one count, whatever their number.
    if (const Fault* fault = DueOn(fd, Call::kIoctl)) return FailWith(*fault);
    return __real_ioctl(fd, request, argument);
}

int __wrap_tcgetattr(int fd, termios* tio) {
    if (const Fault* fault = DueOn(fd, Call::kTcgetattr)) return FailWith(*fault);
    return __real_tcgetattr(fd, tio);
}

// A partial change takes the speed and the control flags asked for, and
// leaves the rest of the line as it was.
int __wrap_tcsetattr(int fd, int when, const termios* tio) {
    const Fault* fault = DueOn(fd, Call::kTcsetattr);
    if (fault == nullptr) return __real_tcsetattr(fd, when, tio);
    if (!fault->partialMode) return FailWith(*fault);
    termios partial{};
    // The real call is used so that this inner read neither counts as a tcgetattr nor meets a
    // fault armed for one.
    if (__real_tcgetattr(fd, &partial) != 0) return -1;
    partial.c_cflag = tio->c_cflag;
    cfsetispeed(&partial, cfgetispeed(tio));
    cfsetospeed(&partial, cfgetospeed(tio));
    return __real_tcsetattr(fd, when, &partial);
}

int __wrap_tcflush(int fd, int queues) {
    if (const Fault* fault = DueOn(fd, Call::kTcflush)) return FailWith(*fault);
    return __real_tcflush(fd, queues);
}

// Linux releases the descriptor even when close reports an error.
int __wrap_close(int fd) {
    LibcFaults* shim = ShimFor(fd);
    // Looked up before the close, while the descriptor is still on the watched list.
    const Fault* fault = shim != nullptr ? shim->Due(Call::kClose) : nullptr;
    const int result = __real_close(fd);
    // The kernel may hand the same number to an unrelated file next, so it must leave the list
    // even when the close is reported as failed.
    if (shim != nullptr) shim->NoteClosed(fd);
    // Comes after the real close, which could otherwise overwrite the injected errno.
    if (fault != nullptr) return FailWith(*fault);
    return result;
}

int __wrap_flock(int fd, int operation) {
    if (const Fault* fault = DueOn(fd, Call::kFlock)) return FailWith(*fault);
    return __real_flock(fd, operation);
}

}  // extern "C"
