// Latencies of the driver over the real POSIX backend on a pseudo-terminal,
// each measured many times and printed as one JSON object per line with
// its median and 99th percentile in microseconds:
// - StopSpeech called -> the cancel byte arrives at the far end, beside a
//   bare one-byte write(2) of the same byte on the same line;
// - Speak called -> its first packet (the first word) arrives, beside a bare
//   write(2) of the same packet;
// - PollIndex with nothing waiting (bounded by the 2 ms read time-out);
// - PollIndex with a mark waiting;
// - Open on a pty (bounded below by the 100 ms pause of the reset);
// - on a line whose far end stops reading (kept full) or hangs up: the Speak
//   that finds it out, then Speak, StopSpeech and PollIndex afterwards.
// A thread at the far end reads the master and stamps each byte's arrival.
// A driver call and its bare write alternate run by run, which goes first
// changing every run, so that the load of the machine falls on both alike.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/serial_synth_driver.h"
#include "link/link.h"
#include "tests/pty/pty_pair.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using nivora::theDriver;

constexpr auto kPatience = std::chrono::milliseconds(5000);

// Reads the master on a thread of its own and keeps every byte with the
// time it was read.
class FarEnd {
public:
    explicit FarEnd(int master) : master_(master), reader_([this] { ReadLoop(); }) {}
    ~FarEnd() {
        stop_ = true;
        reader_.join();
    }

    std::size_t Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_.size();
    }

    // When `byte` arrived at or after position `from`, and the bytes from
    // `from` up to it; false after kPatience.
    bool WaitForByte(std::uint8_t byte, std::size_t from, Clock::time_point* arrival,
                     Bytes* upToIt = nullptr) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::size_t next = from;
        const bool found = arrived_.wait_for(lock, kPatience, [&] {
            for (; next < bytes_.size(); ++next) {
                if (bytes_[next] == byte) return true;
            }
            return false;
        });
        if (!found) return false;
        *arrival = times_[next];
        if (upToIt != nullptr) upToIt->assign(bytes_.begin() + from, bytes_.begin() + next + 1);
        return true;
    }

private:
    void ReadLoop() {
        std::uint8_t chunk[4096];
        while (!stop_) {
            pollfd entry{master_, POLLIN, 0};
            if (poll(&entry, 1, 20) <= 0) continue;
            const ssize_t got = read(master_, chunk, sizeof chunk);
            const Clock::time_point now = Clock::now();
            if (got <= 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            bytes_.insert(bytes_.end(), chunk, chunk + got);
            times_.insert(times_.end(), static_cast<std::size_t>(got), now);
            arrived_.notify_all();
        }
    }

    int master_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::uint8_t> bytes_;
    std::vector<Clock::time_point> times_;
    std::thread reader_;
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "pty_measure: %s\n", what);
    std::exit(1);
}

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void Report(const char* name, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    const double p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    std::printf("{\"name\": \"%s\", \"runs\": %zu, \"median_us\": %.1f, \"p99_us\": %.1f}\n", name,
                samples.size(), median, p99);
    std::fflush(stdout);
}

// StopSpeech, from the call to its cancel byte's arrival at the far end.
double TimeStopToCancel(FarEnd& far) {
    const std::size_t from = far.Received();
    const Clock::time_point start = Clock::now();
    theDriver.StopSpeech();
    Clock::time_point arrival;
    if (!far.WaitForByte(nivora::kCancelByte, from, &arrival)) Fail("no cancel byte");
    return Micros(arrival - start);
}

// `bytes` written to the line with write(2) alone, from the start of the
// write to the arrival of `last` at the far end.
double TimeBareWrite(FarEnd& far, int fd, const Bytes& bytes, std::uint8_t last) {
    const std::size_t from = far.Received();
    const Clock::time_point start = Clock::now();
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t done = write(fd, bytes.data() + sent, bytes.size() - sent);
        if (done < 0 && errno != EAGAIN && errno != EINTR) Fail("a bare write failed");
        if (done > 0) sent += static_cast<std::size_t>(done);
    }
    Clock::time_point arrival;
    if (!far.WaitForByte(last, from, &arrival)) Fail("a bare write never arrived");
    return Micros(arrival - start);
}

// Runs `driver` and `bare` once each per run, in turns: the driver first
// on even runs, the bare write first on odd ones.
void Interleave(int runs, const std::function<double()>& driver,
                const std::function<double()>& bare, const char* driverName, const char* bareName) {
    std::vector<double> driverSamples, bareSamples;
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) driverSamples.push_back(driver());
        bareSamples.push_back(bare());
        if (i % 2 == 1) driverSamples.push_back(driver());
    }
    Report(driverName, driverSamples);
    Report(bareName, bareSamples);
}

// `slaveFd` is the far end's own hold on the line's slave: the bare writes go
// into the same pseudo-terminal as the driver's.
void MeasureStopSpeech(FarEnd& far, int slaveFd, int runs) {
    Interleave(
        runs, [&] { return TimeStopToCancel(far); },
        [&] { return TimeBareWrite(far, slaveFd, {nivora::kCancelByte}, nivora::kCancelByte); },
        "stop_to_cancel_byte", "bare_byte_write_to_far_end");
}

const char* const kFirstPacketText = "Hello there, this sentence follows the first word packet.";

// Speak's first packet, as it arrives: a stop first makes the next first
// space a terminator again.
Bytes FirstPacketOfSpeak(FarEnd& far) {
    TimeStopToCancel(far);
    const std::size_t from = far.Received();
    theDriver.Speak(kFirstPacketText);
    Clock::time_point arrival;
    Bytes packet;
    if (!far.WaitForByte(nivora::kPacketEnd, from, &arrival, &packet)) Fail("no first packet");
    return packet;
}

// Each measured write, the driver's and the bare one, comes after a stop
// whose cancel byte has arrived: the line is then empty, and the packet
// awaited is the one just written.
void MeasureFirstPacket(FarEnd& far, int slaveFd, int runs) {
    const Bytes packet = FirstPacketOfSpeak(far);
    Interleave(
        runs,
        [&] {
            TimeStopToCancel(far);
            const std::size_t from = far.Received();
            const Clock::time_point start = Clock::now();
            theDriver.Speak(kFirstPacketText);
            Clock::time_point arrival;
            if (!far.WaitForByte(nivora::kPacketEnd, from, &arrival)) Fail("no first packet");
            return Micros(arrival - start);
        },
        [&] {
            TimeStopToCancel(far);
            return TimeBareWrite(far, slaveFd, packet, nivora::kPacketEnd);
        },
        "speak_to_first_packet", "bare_packet_write_to_far_end");
}

void MeasurePollNothingWaiting(int runs) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        theDriver.PollIndex();
        samples.push_back(Micros(Clock::now() - start));
    }
    Report("poll_index_nothing_waiting", samples);
}

int marksReported = 0;
std::int32_t CountMark(std::uint32_t, std::uint32_t) {
    ++marksReported;
    return 0;
}

void MeasurePollMarkWaiting(nivora::pty::PtyPair& line, int runs) {
    theDriver.SetIndexCallback(CountMark, 0);
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        line.SendFromFarEnd({static_cast<std::uint8_t>(i % 100)});
        if (!line.WaitUntilDriverCanRead(kPatience)) Fail("mark never reached the driver");
        const int before = marksReported;
        const Clock::time_point start = Clock::now();
        theDriver.PollIndex();
        samples.push_back(Micros(Clock::now() - start));
        if (marksReported != before + 1) Fail("a waiting mark was not reported");
    }
    theDriver.SetIndexCallback(nullptr, 0);
    Report("poll_index_mark_waiting", samples);
}

void MeasureOpen(const std::string& path, int runs) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        theDriver.Close();
        const Clock::time_point start = Clock::now();
        if (theDriver.Open(0, path.c_str(), 0, 0) != 0) Fail("Open failed");
        samples.push_back(Micros(Clock::now() - start));
    }
    Report("open_on_pty", samples);
}

// ---------------------------------------------------------------------------
// A dead line: the far end stops reading (the line kept full), or hangs up

// A sentence of 40 bytes of text with 3 commands, as a screen reader sends.
const char* const kSentence =
    "Forty bytes of text go in this sentence,\x01"
    "5s and on.\x01"
    "42p \x01"
    "07i\n";

double TimeCall(const std::function<void()>& call) {
    const Clock::time_point start = Clock::now();
    call();
    return Micros(Clock::now() - start);
}

// The calls on a line gone dead: the Speak that finds it out, then Speak,
// StopSpeech and PollIndex once the driver treats the device as not answering.
void MeasureOnDeadLine(const char* name, const std::function<void(nivora::pty::PtyPair&)>& kill,
                       const std::function<void(nivora::pty::PtyPair&)>& revive, int runs) {
    std::vector<double> findsOut, speak, stop, poll;
    // Whether a write finds room on a pty kept full is a race between the
    // driver and the filler; a run whose line took a write anyway is made
    // again, a few times at most.
    constexpr int kTriesPerRun = 5;
    int tries = 0;
    for (int run = 0; run < runs; ++run) {
        nivora::pty::PtyPair line;
        if (theDriver.Open(0, line.SlavePath().c_str(), 0, 0) != 0) Fail("cannot open the pty");
        kill(line);
        const double found = TimeCall([] { theDriver.Speak(kSentence); });
        if (nivora::DeviceIsAnswering()) {
            revive(line);
            theDriver.Close();
            if (++tries == kTriesPerRun) Fail("the dead line was not noticed");
            --run;
            continue;
        }
        tries = 0;
        findsOut.push_back(found);
        for (int i = 0; i < 20; ++i) {
            speak.push_back(TimeCall([] { theDriver.Speak(kSentence); }));
            stop.push_back(TimeCall([] { theDriver.StopSpeech(); }));
            poll.push_back(TimeCall([] { theDriver.PollIndex(); }));
        }
        revive(line);
        theDriver.Close();
    }
    const std::string prefix = std::string("dead_line_") + name;
    Report((prefix + "_speak_finding_out").c_str(), findsOut);
    Report((prefix + "_speak_after").c_str(), speak);
    Report((prefix + "_stop_after").c_str(), stop);
    Report((prefix + "_poll_after").c_str(), poll);
}

void MeasureDeadLines(int runs) {
    std::unique_ptr<nivora::pty::LineFiller> filler;
    std::unique_ptr<FarEnd> far;
    MeasureOnDeadLine(
        "stops_reading",
        [&](nivora::pty::PtyPair& line) {
            filler = std::make_unique<nivora::pty::LineFiller>(line.SlavePath());
        },
        [&](nivora::pty::PtyPair& line) {
            far = std::make_unique<FarEnd>(line.MasterFd());  // reads again
            filler.reset();
            far.reset();
        },
        runs);
    MeasureOnDeadLine(
        "hung_up", [](nivora::pty::PtyPair& line) { line.HangUp(); }, [](nivora::pty::PtyPair&) {},
        runs);
}

}  // namespace

// Optional argument: a factor for the number of runs (default 1).
int main(int argc, char** argv) {
    const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    nivora::pty::PtyPair line;
    if (theDriver.Open(0, line.SlavePath().c_str(), 0, 0) != 0) Fail("cannot open the pty");
    {
        FarEnd far(line.MasterFd());
        MeasureStopSpeech(far, line.SlaveFd(), 1000 * scale);
        MeasureFirstPacket(far, line.SlaveFd(), 1000 * scale);
        MeasureOpen(line.SlavePath(), 20 * scale);
    }
    // Without the far-end reader: marks go the other way.
    MeasurePollNothingWaiting(500 * scale);
    MeasurePollMarkWaiting(line, 1000 * scale);
    theDriver.Close();
    MeasureDeadLines(3 * scale);
    return 0;
}
