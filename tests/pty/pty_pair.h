// A pseudo-terminal standing in for the synthesizer's serial line. The test
// holds the master side (the far end, where the synthesizer would be) and
// hands the slave's path to the code under test. The far end keeps a hold
// of its own on the slave too, so the line does not hang up between two
// opens by the driver; HangUp() lets go of both, as a device unplugged would.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace nivora::pty {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

class PtyPair {
public:
    // Opens the pair, the slave at the kernel's default termios as a real
    // port is; aborts the test program when the system has no
    // pseudo-terminals to give.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int MasterFd() const { return master_; }
    // The far end's own hold on the slave: the same line the driver opens.
    int SlaveFd() const { return slave_; }

    // The far end sends bytes toward the driver; every byte is written.
    void SendFromFarEnd(const Bytes& bytes);

    // Reads at the far end until `count` bytes have arrived or `limit` has
    // passed; returns what arrived.
    Bytes ReceiveAtFarEnd(std::size_t count, milliseconds limit);
    // Reads at the far end until `byte` has arrived (included) or `limit`.
    Bytes ReceiveUntil(std::uint8_t byte, milliseconds limit);
    // Everything that arrives until the line has been quiet for `quiet`.
    Bytes ReceiveUntilQuiet(milliseconds quiet);

    // Waits until bytes sent from the far end are readable on the driver's
    // side of the line; false after `limit`.
    bool WaitUntilDriverCanRead(milliseconds limit) const;

    // Closes the master and the far end's slave hold: the line hangs up.
    void HangUp();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// Keeps a line full toward its far end, as a device that stopped reading
// long ago would leave it: a blocking write fills at once every room the
// driver's purges make. When it goes, what it left unread is discarded.
class LineFiller {
public:
    // Opens `slavePath` and fills it until a write would find no room.
    explicit LineFiller(const std::string& slavePath, std::uint8_t filler = 'f');
    ~LineFiller();
    LineFiller(const LineFiller&) = delete;
    LineFiller& operator=(const LineFiller&) = delete;

private:
    void Fill();

    int fd_ = -1;
    std::uint8_t filler_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> filled_{false};  // a write has found the line full
    std::thread thread_;
};

}  // namespace nivora::pty
