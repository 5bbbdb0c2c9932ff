// The fake port (tests/fakes/fake_port.h) and the POSIX backend on a real
// pty, left at the kernel's default termios, run over the same cases where
// both can show them. The fake models far ends that real ports have so that
// the link's tests can script them; where the two differ, the fake is wrong.
//
//   every byte value crosses both ways; a purge drops unread input; a
//   stalled reader leaves room after a purge and none before; a write that
//   falls short resumes with the rest only; suspended output takes nothing
//   until resumed; a hung-up line fails as gone (a purge too) and is no
//   longer there.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/fake_port.h"
#include "tests/pty/port_operations.h"
#include "tests/pty/driver_line_set_up.h"
#include "tests/pty/pty_pair.h"
#include "tests/support/temp_dir.h"

namespace nivora::contract {
namespace {

using platform::kInvalidPort;
using platform::PortError;
using platform::PortFault;
using platform::PortHandle;
using pty::Bytes;
using pty::milliseconds;
using Clock = std::chrono::steady_clock;

using pty::kDriverQueues;
using pty::kDriverTimeouts;
constexpr std::uint32_t kShortWaitMs = 20;
constexpr std::uint32_t kBlock = 4096;
constexpr auto kPatience = milliseconds(5000);
// A pty measured here: 15872 bytes go in before its far end must read, and
// of them the 4095 its master has taken already survive a purge.
constexpr std::uint32_t kPtyHolds = 15872;
constexpr std::uint32_t kPtyMasterKeeps = 4095;
constexpr std::uint8_t kLast = 0x18;  // ends what a case writes; never a letter

Bytes Letters(std::size_t count, char first) {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<std::uint8_t>('a' + (first - 'a' + i) % 26));
    }
    return bytes;
}

Bytes Concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// ---- the far ends --------------------------------------------------------------

// The device's end of the line, as each backend's double of it is driven.
class FarEnd {
public:
    virtual ~FarEnd() = default;
    virtual std::string PortName() const = 0;
    // The device sends `bytes`; returns once the driver's side holds them.
    virtual void Send(const Bytes& bytes) = 0;
    virtual void StopReading() = 0;
    // Reads again: what the port held first, then what comes.
    virtual void ReadAgain() = 0;
    // Everything the device has read, once it has read `count` bytes, or
    // read through `last`.
    virtual Bytes Received(std::size_t count) = 0;
    virtual Bytes ReceivedThrough(std::uint8_t last) = 0;
    virtual void SuspendOutput() = 0;
    virtual void ResumeOutput() = 0;
    virtual void HangUp() = 0;
};

// The fake port's far end, set as a pty has it.
class FakeFarEnd : public FarEnd {
public:
    FakeFarEnd() { fake::port.Reset(); }
    std::string PortName() const override { return "/dev/ttyFAKE0"; }
    void Send(const Bytes& bytes) override {
        fake::port.readQueue.insert(fake::port.readQueue.end(), bytes.begin(), bytes.end());
    }
    void StopReading() override {
        fake::port.StopReading(kPtyHolds);
        fake::port.farEndHolds = kPtyMasterKeeps;
    }
    void ReadAgain() override { fake::port.ReadAgain(); }
    Bytes Received(std::size_t) override { return fake::port.received; }
    Bytes ReceivedThrough(std::uint8_t) override { return fake::port.received; }
    void SuspendOutput() override { fake::port.outputSuspended = true; }
    void ResumeOutput() override { fake::port.outputSuspended = false; }
    void HangUp() override { fake::port.gone = true; }
};

// The master of a pty, read only when the case says so. The port is opened
// by a name of its own, a link to the slave that goes with a hang-up as a
// device's node goes with its unplugging: the kernel soon gives the slave's
// own name to another pty, which another test may hold.
class PtyFarEnd : public FarEnd {
public:
    PtyFarEnd() : name_(dir_.File("ttyUSB0")) {
        if (symlink(line_.SlavePath().c_str(), name_.c_str()) != 0) std::abort();
    }
    std::string PortName() const override { return name_; }
    void Send(const Bytes& bytes) override {
        line_.SendFromFarEnd(bytes);
        const auto deadline = Clock::now() + kPatience;
        int unread = 0;
        while (ioctl(line_.SlaveFd(), FIONREAD, &unread) == 0 &&
               unread < static_cast<int>(bytes.size()) && Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(1));
        }
    }
    void StopReading() override {}  // nobody reads the master until told to
    void ReadAgain() override {}
    Bytes Received(std::size_t count) override {
        if (count > received_.size()) Keep(line_.ReceiveAtFarEnd(count - received_.size(), kPatience));
        return received_;
    }
    Bytes ReceivedThrough(std::uint8_t last) override {
        Keep(line_.ReceiveUntil(last, kPatience));
        return received_;
    }
    void SuspendOutput() override { static_cast<void>(tcflow(line_.SlaveFd(), TCOOFF)); }
    void ResumeOutput() override { static_cast<void>(tcflow(line_.SlaveFd(), TCOON)); }
    void HangUp() override {
        line_.HangUp();
        unlink(name_.c_str());
    }

private:
    void Keep(const Bytes& more) { received_.insert(received_.end(), more.begin(), more.end()); }

    pty::PtyPair line_;
    test::TempDir dir_{"doubles"};
    std::string name_;
    Bytes received_;
};

// ---- the backends ----------------------------------------------------------------

// The POSIX backend, from its module: loaded once, for the program's life.
PortOperations PosixOperations() {
    static const PortOperations* const operations = [] {
        void* module = dlopen(NIVORA_POSIX_PORT_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            std::fprintf(stderr, "cannot load the POSIX port module: %s\n", dlerror());
            std::abort();
        }
        const auto entry =
            reinterpret_cast<PortOperationsEntry>(dlsym(module, kPosixPortOperationsEntry));
        if (entry == nullptr) std::abort();
        return entry();
    }();
    return *operations;
}

struct Backend {
    const char* name;
    PortOperations (*operations)();
    std::unique_ptr<FarEnd> (*farEnd)();
};

void PrintTo(const Backend& backend, std::ostream* os) { *os << backend.name; }

class PortDoubles : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        ops_ = GetParam().operations();
        far_ = GetParam().farEnd();
        PortError error;
        port_ = ops_.open(far_->PortName().c_str(), &error);
        ASSERT_NE(port_, kInvalidPort);
        static_cast<void>(ops_.setUpLine(port_, kDriverTimeouts, kDriverQueues));
    }
    void TearDown() override {
        if (port_ != kInvalidPort) ops_.close(port_);
    }

    std::uint32_t Write(const Bytes& bytes, std::uint32_t waitMs = kShortWaitMs) {
        std::uint32_t written = 0;
        PortError error;
        EXPECT_TRUE(ops_.write(port_, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                               waitMs, &written, &error));
        return written;
    }

    // Every byte waiting for the driver, in order.
    Bytes ReadAll() {
        Bytes read;
        for (;;) {
            std::uint8_t byte = 0;
            std::uint32_t received = 0;
            PortError error;
            EXPECT_TRUE(ops_.readByte(port_, &byte, &received, &error));
            if (received == 0) return read;
            read.push_back(byte);
        }
    }

    // Blocks of letters, until one falls short: what the port took, in order.
    Bytes FillLine() {
        Bytes taken;
        for (int block = 0; block < 64; ++block) {
            const Bytes letters = Letters(kBlock, static_cast<char>('a' + block % 26));
            const std::uint32_t written = Write(letters);
            taken.insert(taken.end(), letters.begin(), letters.begin() + written);
            if (written < kBlock) return taken;
        }
        ADD_FAILURE() << "the line never filled";
        return taken;
    }

    PortOperations ops_{};
    std::unique_ptr<FarEnd> far_;
    PortHandle port_ = kInvalidPort;
    PortError error_;
};

// ---- the cases --------------------------------------------------------------------

// Index bytes include the values a cooked terminal acts on (0x03, 0x04,
// 0x0D, 0x11, 0x13, 0x1A), and packets end with 0x00: every byte must cross
// as it is, and XON/XOFF from the device must neither vanish nor stop output.
TEST_P(PortDoubles, EveryByteValueCrossesBothWaysUnchanged) {
    Bytes all;
    for (int value = 0; value < 256; ++value) all.push_back(static_cast<std::uint8_t>(value));
    far_->Send(all);
    EXPECT_EQ(ReadAll(), all);
    EXPECT_EQ(Write(all), all.size());
    EXPECT_EQ(far_->Received(all.size()), all);
}

TEST_P(PortDoubles, APurgeOfInputDropsWhatWasNotRead) {
    far_->Send({5, 17, 42});
    EXPECT_TRUE(ops_.purge(port_, platform::kPurgeRxClear, &error_));
    EXPECT_EQ(ReadAll(), Bytes{});
    far_->Send({7});
    EXPECT_EQ(ReadAll(), Bytes{7});
}

// A far end that stopped reading behind a port that buffers: the port fills,
// and then has no room; a purge of output makes room, so a write after it
// goes through whether or not anyone reads. When the far end reads again it
// hears what had gone past the port before the purge, then what came after.
TEST_P(PortDoubles, AStalledReaderLeavesRoomAfterAPurgeAndNoneBefore) {
    far_->StopReading();
    const Bytes held = FillLine();
    EXPECT_GE(held.size(), kBlock) << "a port that buffers";
    EXPECT_EQ(Write({'x'}), 0u) << "room before the purge";

    EXPECT_TRUE(ops_.purge(port_, platform::kPurgeTxAbort | platform::kPurgeTxClear, &error_));
    const Bytes after = Concat(Letters(1000, 'n'), {kLast});
    EXPECT_EQ(Write(after), after.size()) << "no room after the purge";

    far_->ReadAgain();
    const Bytes received = far_->ReceivedThrough(kLast);
    ASSERT_GE(received.size(), after.size());
    const std::size_t before = received.size() - after.size();
    EXPECT_EQ(Bytes(received.begin() + static_cast<std::ptrdiff_t>(before), received.end()), after);
    EXPECT_GT(before, 0u) << "what had gone past the port was purged too";
    EXPECT_LE(before, kPtyMasterKeeps);
    EXPECT_EQ(Bytes(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(before)),
              Bytes(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(before)));
}

// A write that found too little room took part of its bytes: once the far
// end reads, the rest alone completes it, and every byte arrives once.
TEST_P(PortDoubles, AWriteThatFellShortResumesWithTheRestOnly) {
    far_->StopReading();
    const Bytes held = FillLine();
    const std::size_t inLastBlock = held.size() % kBlock;
    ASSERT_GT(inLastBlock, 0u) << "the last block went in whole";
    const Bytes lastBlock = Letters(kBlock, static_cast<char>('a' + held.size() / kBlock % 26));

    far_->ReadAgain();
    EXPECT_EQ(far_->Received(held.size()), held);
    const Bytes rest = Concat(Bytes(lastBlock.begin() + static_cast<std::ptrdiff_t>(inLastBlock),
                                    lastBlock.end()),
                              {kLast});
    EXPECT_EQ(Write(rest), rest.size());
    EXPECT_EQ(far_->ReceivedThrough(kLast), Concat(held, rest));
}

// Output the far end suspended (an XOFF, a tcflow): no room before a purge
// or after it; once resumed, writes go through again.
TEST_P(PortDoubles, SuspendedOutputTakesNothingUntilResumed) {
    far_->SuspendOutput();
    EXPECT_EQ(Write({'a'}), 0u);
    EXPECT_TRUE(ops_.purge(port_, platform::kPurgeTxAbort | platform::kPurgeTxClear, &error_));
    EXPECT_EQ(Write({'a'}), 0u) << "a purge resumed suspended output";
    ops_.clearErrors(port_);
    EXPECT_EQ(Write({'a'}), 0u) << "clearing errors resumed suspended output";
    far_->ResumeOutput();
    EXPECT_EQ(Write({'b', kLast}), 2u);
    EXPECT_EQ(far_->ReceivedThrough(kLast), (Bytes{'b', kLast}));
}

// The far end hung up (a device unplugged): writes and reads fail as gone,
// at once, and the name opens nothing any more.
TEST_P(PortDoubles, AHungUpLineFailsAsGoneAndIsNoLongerThere) {
    far_->HangUp();
    const std::uint8_t byte = 'x';
    std::uint32_t written = 9;
    PortError error;
    EXPECT_FALSE(ops_.write(port_, &byte, 1, kShortWaitMs, &written, &error));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(error.fault, PortFault::kGone);
    std::uint8_t read = 0;
    std::uint32_t received = 9;
    const auto start = Clock::now();
    EXPECT_FALSE(ops_.readByte(port_, &read, &received, &error));
    EXPECT_LT(Clock::now() - start, milliseconds(500)) << "a read on a hung-up line waited";
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(error.fault, PortFault::kGone);
    error = PortError{};
    EXPECT_FALSE(ops_.purge(port_, platform::kPurgeTxAbort | platform::kPurgeTxClear, &error));
    EXPECT_EQ(error.fault, PortFault::kGone) << "a purge passed on a hung-up line";

    ops_.close(port_);
    port_ = ops_.open(far_->PortName().c_str(), &error);
    EXPECT_EQ(port_, kInvalidPort);
    EXPECT_EQ(error.fault, PortFault::kNoSuchPort);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, PortDoubles,
    ::testing::Values(
        Backend{"FakePort", &LinkedPortOperations,
                [] { return std::unique_ptr<FarEnd>(new FakeFarEnd); }},
        Backend{"PosixOnPty", &PosixOperations,
                [] { return std::unique_ptr<FarEnd>(new PtyFarEnd); }}),
    [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nivora::contract
