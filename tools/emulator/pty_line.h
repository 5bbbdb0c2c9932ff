// PtyLine: the emulated serial line, a pseudo-terminal pair. The driver opens
// the slave as its port; the emulator reads and writes the master. The
// emulator keeps a hold of its own on the slave too, so the line never hangs
// up while the driver closes and reopens it, and so that it can act on the
// line as the far end of a real one would: suspend its output, fill it, or
// let it go as an unplugged adapter does.
//
// The slave is left as the kernel makes it (IXON, ICRNL, OPOST, ECHO and
// ICANON on), as a fresh serial port is: the driver must set every flag of
// the line itself. The master is left alone too: the kernel opens it raw in
// both directions, so the bytes the emulator reads and writes there are
// exact; a tcsetattr on the master would set the slave's modes instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nivora::emulator {

class PtyLine {
public:
    PtyLine() = default;
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    // Opens a new pair, both ends non-blocking on the emulator's side, and
    // points the published link (if any) at its slave; false with the reason
    // in error.
    bool Open(std::string& error);
    // Makes linkPath a symbolic link to the slave, replacing an old symbolic link
    // there (never another kind of file); it is removed again when the line closes.
    bool PublishLink(const std::string& linkPath, std::string& error);
    // Removes the link and closes both ends: the driver's descriptor is hung
    // up (its writes fail with EIO, its reads find the end of the file). The
    // link's name is kept, for the next Open.
    void Close();

    bool IsOpen() const { return master_ >= 0; }
    int MasterFd() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

    // Reads up to size bytes the driver wrote; 0 when nothing is waiting or
    // the line is closed, -1 on a failure of the line.
    long ReadAvailable(std::uint8_t* buffer, std::size_t size);
    // Writes one byte toward the driver; false when the line would not take it.
    bool WriteByte(std::uint8_t byte);
    // Writes bytes toward the driver in order; how many the line took.
    std::size_t WriteBytes(const std::uint8_t* bytes, std::size_t count);

    // Suspends the slave's output (tcflow TCOOFF on the emulator's own hold):
    // the driver's writes find no room until ResumeOutput, whatever it purges
    // or sets, save its own tcflow TCOON, which is why a hold re-asserts this.
    void SuspendOutput();
    void ResumeOutput();

    // Writes filler bytes into the slave until a write finds no room: the
    // buffer toward the emulator is then full. How many bytes it took.
    std::size_t FillToward(std::uint8_t filler);
    // Whether the master's input queue is full: the kernel moves what the
    // slave's writes leave in the pty's buffer on into that queue a moment
    // later, making room in the buffer, until the queue holds this many.
    bool MasterQueueFull() const;
    // Drops every byte written toward the emulator and not read yet.
    void DiscardUnread();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string linkPath_;
};

}  // namespace nivora::emulator
