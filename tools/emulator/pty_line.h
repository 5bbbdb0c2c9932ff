// PtyLine: the emulated serial line, a pseudo-terminal pair. The driver opens
// the slave as its port; the emulator reads and writes the master. The
// emulator keeps the slave open too, so the line never hangs up while the
// driver closes and reopens it. The slave is left at the kernel's default
// modes (IXON, ICRNL, OPOST, ECHO and ICANON on), as a fresh /dev/ttyUSB0 is.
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

    // Opens the pair, both ends at the kernel's modes, master non-blocking; false with the reason in error.
    bool Open(std::string& error);
    // Makes linkPath a symbolic link to the slave, replacing an old symbolic link
    // there (never another kind of file); it is removed again when the line closes.
    bool PublishLink(const std::string& linkPath, std::string& error);

    int MasterFd() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

    // Reads what the driver wrote; 0 when nothing is waiting, -1 on a failure of the line.
    long ReadAvailable(std::uint8_t* buffer, std::size_t size);
    // Writes one byte toward the driver; false when the line would not take it.
    bool WriteByte(std::uint8_t byte);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string linkPath_;
};

}  // namespace nivora::emulator
