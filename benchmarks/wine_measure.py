#!/usr/bin/env python3
"""The latency and dead-line rows of the benchmarks for the DLL under Wine.

Sets up a private Wine prefix with COM5 mapped to a pseudo-terminal, runs
the cross-built wine-measure program (benchmarks/win32) there, holds the far
end of the line, and prints one JSON object a line, as pty_measure does
natively:
- StopSpeech -> the cancel byte at the far end, beside a bare one-byte
  WriteFile of the same byte on the same port;
- Speak -> its first packet at the far end, beside a bare WriteFile of the
  same packet;
  (driver call and bare write alternate run by run, in one Windows process
  over one line, which goes first changing every run);
- on a line whose far end stops reading (kept full), stops the slave's
  output (tcflow TCOOFF, as CTS held low) or hangs up: the Speak that finds
  it out, then Speak, StopSpeech and PollIndex afterwards, and Close with
  the line still held; on a fresh line of each kind, StopSpeech as the first
  call after the stall;
- for each of those calls, the worst of all its runs beside the bound the
  driver keeps for it (wine_stall_KIND_CALL: worst_us, bound_us), the
  Speak's bound from the packets the same sentence made on a live line.

The program stamps its calls with QueryPerformanceCounter, which Wine runs
on CLOCK_MONOTONIC_RAW; the far end stamps arrivals on the same clock. A
round of pings checks that the two agree before a latency is believed.

A row that cannot be measured is printed as {"name": ..., "unavailable":
why}; the exit code is then 1. Every process this starts (the wineservers,
the program) is stopped by its pid.

  wine_measure.py --dll NIVORA_DLL --program WINE_MEASURE_EXE [--scale N]
"""
import argparse
import contextlib
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from wine_support import WINE_ENV, process_gone, wait_until, windows_path  # noqa: E402

CANCEL_BYTE = 0x18
PACKET_END = 0x00
LINE_NOT_ANSWERING = 2
COM = "COM5"
FIRST_PACKET_TEXT = b"Hello there, this sentence follows the first word packet."
# A sentence of 40 bytes of text with 3 commands, as a screen reader sends.
SENTENCE = b"Forty bytes of text go in this sentence,\x015s and on.\x0142p \x0107i\n"
CALLS_AFTER_DEAD = 20
PATIENCE_S = 60  # for any one command, however dead the line
CLOCK_SLACK_US = 1  # the program's stamps are whole microseconds

LATENCY_ROWS = ["wine_stop_to_cancel_byte", "wine_bare_byte_write_to_far_end",
                "wine_speak_to_first_packet", "wine_bare_packet_write_to_far_end"]
DEAD_KINDS = ["stops_reading", "output_stopped", "hung_up"]
DEAD_CALLS = ["speak_finding_out", "speak_after", "stop_after", "poll_after"]
STALL_CALLS = ["stop_first"] + DEAD_CALLS + ["close_held"]
DEAD_ROWS = ["wine_dead_line_%s_%s" % (kind, call) for kind in DEAD_KINDS for call in DEAD_CALLS]
STALL_ROWS = ["wine_stall_%s_%s" % (kind, call) for kind in DEAD_KINDS for call in STALL_CALLS]
LINE_LOST = 3
SPEAKS_TO_FIND_OUT = 5

# The bounds the driver keeps, in microseconds (link/line_writer.h,
# platform/serial_port.h): a cancel waits 5 ms and retries for 9 more; while
# the device does not answer a write is one 5 ms probe, a poll the 2 ms read
# and at most one such probe; Close drains for at most 20 ms. A Speak that
# finds the line held waits each packet's wire time and 10 ms, then retries
# within 300 ms.
CALL_BOUNDS_US = {"stop_first": 14000, "speak_after": 5000, "stop_after": 5000,
                  "poll_after": 7000, "close_held": 20000}
LINE_BAUD = 9600
BITS_PER_BYTE = 10
WRITE_SLACK_US = 10000
RETRY_BOUND_US = 300000



class Unavailable(Exception):
    """A row, or all that follow, cannot be measured here."""


def now_us():
    return time.clock_gettime(time.CLOCK_MONOTONIC_RAW) * 1e6


# ---- rows ---------------------------------------------------------------------

printed = set()


def report(name, samples):
    samples = sorted(samples)
    print(json.dumps({"name": name, "runs": len(samples),
                      "median_us": round(samples[len(samples) // 2], 1),
                      "p99_us": round(samples[min(len(samples) - 1, len(samples) * 99 // 100)], 1)}),
          flush=True)
    printed.add(name)


def report_worst(name, samples, bound_us):
    print(json.dumps({"name": name, "runs": len(samples), "worst_us": round(max(samples), 1),
                      "bound_us": bound_us}), flush=True)
    printed.add(name)


def report_unavailable(names, why):
    for name in names:
        if name not in printed:
            print(json.dumps({"name": name, "unavailable": why}), flush=True)
            printed.add(name)


# ---- the Wine prefix ------------------------------------------------------------


class WinePrefix:
    """A private prefix with COM5 mapped to a link that each line re-points,
    and a wineserver of our own for as long as it lives."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="nivora-bench-wine-")
        self.env = dict(os.environ, WINEPREFIX=os.path.join(self.dir, "prefix"), **WINE_ENV)
        self.link = os.path.join(self.dir, COM)
        self.server = None

    def __enter__(self):
        try:
            self._set_up()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _run(self, command, what, timeout=120):
        # Output to a file: Wine's helpers inherit a pipe and hold it open.
        with tempfile.TemporaryFile() as output:
            try:
                done = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL,
                                      stdout=output, stderr=subprocess.STDOUT, timeout=timeout)
            except (OSError, subprocess.TimeoutExpired) as e:
                raise Unavailable("%s: %s" % (what, e))
            if done.returncode != 0:
                output.seek(0)
                tail = output.read().decode("latin-1", "replace").strip().splitlines()[-1:]
                raise Unavailable("%s failed: %s" % (what, " ".join(tail)))

    def _start_server(self):
        # In the foreground of a session of its own, so that its pid is known.
        self.server = subprocess.Popen(["wineserver", "-f", "-p"], env=self.env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)

    def _stop_server(self):
        if self.server is None:
            return
        with tempfile.TemporaryFile() as output:
            try:
                subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                               stdout=output, stderr=subprocess.STDOUT, timeout=30)
            except (OSError, subprocess.TimeoutExpired):
                pass
        if not wait_until(lambda: process_gone(self.server.pid), 10):
            self.server.kill()
        self.server.wait()
        self.server = None

    def _set_up(self):
        if shutil.which("wine") is None or shutil.which("wineserver") is None:
            raise Unavailable("Wine is not installed")
        os.symlink("/dev/null", self.link)
        self._start_server()
        self._run(["wineboot", "-i"], "wineboot")
        self._run(["wine", "reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", COM,
                   "/d", self.link, "/f"], "mapping %s" % COM)
        # Wine maps the ports when its services start: a fresh server, then.
        self._stop_server()
        self._start_server()
        self._run(["wine", "cmd", "/c", "exit"], "starting Wine's services")
        device = os.path.join(self.env["WINEPREFIX"], "dosdevices", COM.lower())
        if not wait_until(lambda: os.path.islink(device) and os.readlink(device) == self.link, 20):
            raise Unavailable("%s never led to its link" % COM)

    def point_at(self, line):
        fresh = self.link + ".new"
        if os.path.lexists(fresh):
            os.unlink(fresh)
        os.symlink(line.slave_path, fresh)
        os.replace(fresh, self.link)

    def __exit__(self, *exc):
        self._stop_server()
        shutil.rmtree(self.dir, ignore_errors=True)


# ---- the line -------------------------------------------------------------------


class Line:
    """A pty pair: the DLL opens the slave through COM5, we hold the master
    (and the slave too, so the line does not hang up between two opens).
    The slave stays at the kernel's defaults, as a real port is found."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.slave_path = os.ttyname(self.slave)
        self.received = bytearray()
        self.times = []  # arrival of each received byte, microseconds
        self.listening = True
        self.filler = None

    def read_available(self):
        while self.master is not None and select.select([self.master], [], [], 0)[0]:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            stamp = now_us()
            if not data:
                return
            self.received += data
            self.times += [stamp] * len(data)

    def arrival(self, byte, start):
        """When `byte` arrived at or after position `start`, or None."""
        at = self.received.find(bytes([byte]), start)
        return None if at < 0 else self.times[at]

    def stop_reading(self):
        """From now on the line is kept full, as by a device that stopped
        reading long ago: what the driver's purges free is filled at once."""
        self.read_available()
        self.listening = False
        self.filler = Filler(self.slave_path)

    def stop_output(self):
        """The slave's output is stopped, as by CTS held low: nothing the
        driver writes gets through, and no purge of its own frees it."""
        termios.tcflow(self.slave, termios.TCOOFF)

    def stall(self, kind):
        {"stops_reading": self.stop_reading, "output_stopped": self.stop_output,
         "hung_up": self.hang_up}[kind]()

    def read_again(self):
        self.listening = True
        self.read_available()
        if self.filler:
            self.filler.stop()
            self.filler = None
        if self.slave is not None:
            termios.tcflow(self.slave, termios.TCOON)
        self.read_available()

    def hang_up(self):
        os.close(self.master)
        os.close(self.slave)
        self.master = self.slave = None

    def close(self):
        if self.filler:
            self.filler.stop()
        if self.master is not None:
            self.hang_up()


class Filler:
    """Writes to the line whenever it has room, looking again every
    millisecond; returns once a write has found it full."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_WRONLY | os.O_NOCTTY | os.O_NONBLOCK)
        self.filled = threading.Event()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._fill, daemon=True)
        self.thread.start()
        if not self.filled.wait(5):
            self.stop()
            raise Unavailable("the line never filled")

    def _fill(self):
        block = b"f" * 64
        while not self.done.is_set():
            try:
                os.write(self.fd, block)
                continue
            except BlockingIOError:
                self.filled.set()
            except OSError:
                return
            select.select([], [self.fd], [], 0.001)

    def stop(self):
        self.done.set()
        self.thread.join()
        termios.tcflush(self.fd, termios.TCOFLUSH)  # what it left unread goes with it
        os.close(self.fd)


# ---- the Windows program --------------------------------------------------------


class Program:
    """wine-measure under Wine: one command a line, one answer a line."""

    def __init__(self, prefix, program, dll, errors):
        self.proc = subprocess.Popen(["wine", program, windows_path(dll), COM],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=errors, env=prefix.env, start_new_session=True)
        self.pending = b""
        self.line = None
        first = self._answer(30)
        if first != ["ready"]:
            raise Unavailable("wine-measure did not start: %s" % " ".join(first))

    def _answer(self, seconds):
        """The next answer line, split; reads the line's master meanwhile."""
        deadline = time.monotonic() + seconds
        out = self.proc.stdout.fileno()
        while b"\n" not in self.pending:
            watched = [out]
            if self.line and self.line.listening and self.line.master is not None:
                watched.append(self.line.master)
            left = deadline - time.monotonic()
            if left <= 0:
                raise Unavailable("wine-measure gave no answer in %d s" % seconds)
            ready = select.select(watched, [], [], left)[0]
            if self.line and self.line.master in ready:
                self.line.read_available()
            if out in ready:
                data = os.read(out, 4096)
                if not data:
                    raise Unavailable("wine-measure ended early")
                self.pending += data
        text, self.pending = self.pending.split(b"\n", 1)
        return text.decode("latin-1").rstrip("\r").split()

    def call(self, command, awaited=None):
        """Runs one command. With `awaited`, also waits for that byte to
        arrive at the far end after what was there before; returns the
        answer and the byte's arrival (microseconds)."""
        start = len(self.line.received) if self.line else 0
        self.proc.stdin.write(command.encode() + b"\n")
        self.proc.stdin.flush()
        answer = self._answer(PATIENCE_S)
        if answer[0] == "error" or answer[0] != command.split()[0].replace("ping", "pong"):
            raise Unavailable("wine-measure answered %r to %r" % (" ".join(answer), command))
        if awaited is None:
            return answer, None
        deadline = time.monotonic() + 5
        while self.line.arrival(awaited, start) is None:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.line.master], [], [], left)[0]:
                raise Unavailable("byte %#04x never reached the far end after %r"
                                  % (awaited, command.split()[0]))
            self.line.read_available()
        return answer, self.line.arrival(awaited, start)

    def timed(self, command, expect=None):
        """The call's own duration, in microseconds; `expect` its result."""
        answer, _ = self.call(command)
        if expect is not None and int(answer[1]) != expect:
            raise Unavailable("%s returned %s" % (command.split()[0], answer[1]))
        return int(answer[3]) - int(answer[2])

    def check_clock(self):
        """Whether the program's clock is the far end's: every answer to a
        ping must be stamped between its sending and its arrival."""
        worst = 0.0
        for _ in range(50):
            sent = now_us()
            answer, _ = self.call("ping")
            back = now_us()
            stamp = int(answer[1])
            worst = max(worst, sent - stamp, stamp - back)
        if worst > CLOCK_SLACK_US:
            raise Unavailable("the program's clock is %.0f us off the far end's" % worst)

    def quit(self):
        try:
            self.proc.stdin.write(b"quit\n")
            self.proc.stdin.flush()
            self.proc.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()


def hex_of(data):
    return data.hex()


# ---- the measurements ------------------------------------------------------------


def interleave(runs, driver, bare, driver_name, bare_name):
    driver_samples, bare_samples = [], []
    for i in range(runs):
        if i % 2 == 0:
            driver_samples.append(driver())
        bare_samples.append(bare())
        if i % 2 == 1:
            driver_samples.append(driver())
    report(driver_name, driver_samples)
    report(bare_name, bare_samples)


def stop_and_await_cancel(program):
    answer, arrival = program.call("stop", CANCEL_BYTE)
    return int(answer[2]), arrival


@contextlib.contextmanager
def live_line(prefix, program):
    """A fresh line that the DLL has opened and the program holds a handle
    of its own on; the DLL closes it at the end."""
    line = Line()
    try:
        prefix.point_at(line)
        program.line = line
        program.timed("open", expect=0)
        answer, _ = program.call("bare-open")
        if answer[1] != "1":
            raise Unavailable("the program cannot open %s itself" % COM)
        yield line
        program.timed("close", expect=0)
    finally:
        program.line = None
        line.close()


def measure_latencies(prefix, program, runs):
    with live_line(prefix, program) as line:
        def driver_stop():
            start, arrival = stop_and_await_cancel(program)
            return arrival - start

        def bare_byte():
            answer, arrival = program.call("bare-write " + hex_of(bytes([CANCEL_BYTE])),
                                           CANCEL_BYTE)
            return arrival - int(answer[2])

        interleave(runs, driver_stop, bare_byte, *LATENCY_ROWS[:2])

        # Speak's first packet as it arrives, after a stop (which makes the
        # next first space a terminator again) whose cancel byte has come:
        # the line is then empty and the packet awaited is the one written.
        stop_and_await_cancel(program)
        start = len(line.received)
        program.call("speak " + hex_of(FIRST_PACKET_TEXT), PACKET_END)
        packet = bytes(line.received[start:line.received.index(PACKET_END, start) + 1])

        def driver_speak():
            stop_and_await_cancel(program)
            answer, arrival = program.call("speak " + hex_of(FIRST_PACKET_TEXT), PACKET_END)
            return arrival - int(answer[2])

        def bare_packet():
            stop_and_await_cancel(program)
            answer, arrival = program.call("bare-write " + hex_of(packet), PACKET_END)
            return arrival - int(answer[2])

        interleave(runs, driver_speak, bare_packet, *LATENCY_ROWS[2:])


def wire_time_us(count):
    return -(-count * BITS_PER_BYTE * 1000 // LINE_BAUD) * 1000


def measure_speak_bound(prefix, program):
    """The bound of a Speak of SENTENCE that finds the line held: the
    packets it makes, as a live line receives them after Open (up to a byte
    the program's own handle writes behind them), each its wire time and the
    slack, and the retry bound."""
    with live_line(prefix, program) as line:
        start = len(line.received)
        program.call("speak " + hex_of(SENTENCE))
        program.call("bare-write " + hex_of(bytes([CANCEL_BYTE])), CANCEL_BYTE)
        sent = bytes(line.received[start:line.received.index(CANCEL_BYTE, start)])
    packets = sent.split(bytes([PACKET_END]))[:-1]
    if not packets:
        raise Unavailable("the sentence put no packet on a live line")
    return sum(wire_time_us(len(p) + 1) + WRITE_SLACK_US for p in packets) + RETRY_BOUND_US


def measure_dead_line(prefix, program, kind, runs, speak_bound_us):
    """Each run: a line stalled after Open, the calls on it, Close while it
    is still held; then a fresh line stalled the same way, StopSpeech first."""
    samples = {call: [] for call in STALL_CALLS}
    stalled_state = LINE_LOST if kind == "hung_up" else LINE_NOT_ANSWERING
    sentence = "speak " + hex_of(SENTENCE)
    for _ in range(runs):
        for stop_first in (False, True):
            line = Line()
            try:
                prefix.point_at(line)
                program.line = line
                program.timed("open", expect=0)
                line.stall(kind)
                if stop_first:
                    samples["stop_first"].append(program.timed("stop"))
                    program.timed("close", expect=0)
                    continue
                # Under Wine the first sentence after the line filled may
                # still go through at once; the Speak that finds out is the
                # first after which the DLL reports the stall.
                for _ in range(SPEAKS_TO_FIND_OUT):
                    took = program.timed(sentence)
                    answer, _ = program.call("state")
                    if int(answer[1]) == stalled_state:
                        break
                else:
                    raise Unavailable("the DLL did not notice the stall in %d sentences (state %s)"
                                      % (SPEAKS_TO_FIND_OUT, answer[1]))
                samples["speak_finding_out"].append(took)
                for _ in range(CALLS_AFTER_DEAD):
                    samples["speak_after"].append(program.timed(sentence))
                    samples["stop_after"].append(program.timed("stop"))
                    samples["poll_after"].append(program.timed("poll"))
                samples["close_held"].append(program.timed("close", expect=0))
            finally:
                program.line = None
                line.read_again()
                line.close()
    for call in DEAD_CALLS:
        report("wine_dead_line_%s_%s" % (kind, call), samples[call])
    bounds = dict(CALL_BOUNDS_US, speak_finding_out=speak_bound_us)
    for call in STALL_CALLS:
        report_worst("wine_stall_%s_%s" % (kind, call), samples[call], bounds[call])


def main():
    # A stop by signal still stops the servers and removes the prefix.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dll", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--scale", type=int, default=1)
    args = parser.parse_args()
    scale = max(1, args.scale)
    for path in (args.dll, args.program):
        if not os.path.isfile(path):
            report_unavailable(LATENCY_ROWS + DEAD_ROWS + STALL_ROWS,
                               "%s is not built (cmake --build --preset win32)" % path)
            return 1
    status = 0
    with tempfile.TemporaryFile() as errors:
        try:
            with WinePrefix() as prefix:
                program = Program(prefix, args.program, args.dll, errors)
                try:
                    try:
                        program.check_clock()
                        measure_latencies(prefix, program, 1000 * scale)
                    except Unavailable as e:
                        report_unavailable(LATENCY_ROWS, str(e))
                        status = 1
                    try:
                        speak_bound_us = measure_speak_bound(prefix, program)
                    except Unavailable as e:
                        report_unavailable(DEAD_ROWS + STALL_ROWS, str(e))
                        status = 1
                        speak_bound_us = None
                    for kind in DEAD_KINDS if speak_bound_us else []:
                        try:
                            measure_dead_line(prefix, program, kind, 3 * scale, speak_bound_us)
                        except Unavailable as e:
                            report_unavailable([r for r in DEAD_ROWS + STALL_ROWS if kind in r],
                                               str(e))
                            status = 1
                finally:
                    program.quit()
        except Unavailable as e:
            report_unavailable(LATENCY_ROWS + DEAD_ROWS + STALL_ROWS, str(e))
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
