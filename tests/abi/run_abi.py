#!/usr/bin/env python3
"""Runs the raw host against the real driver library, natively or under
Wine, with a pseudo-terminal standing in for the synthesizer's line.

The runner plays the synthesizer: it holds the pty's master (and keeps the
slave open too, so the line never hangs up between two opens by the driver),
records what arrives with timestamps, writes index bytes back when the host
asks, and looks at which processes hold the line. The host checks what it
sees through the slots; the runner checks the wire. Both print one line per
check; the exit code is 0 only when the host and the runner passed.

Commands:
  scenario NAME   run one host scenario (load, open, speak, index-cdecl,
                  index-stdcall, unload, bad-input, stall-stops-reading,
                  stall-output-stopped, stall-hung-up), natively or --wine;
                  line-mode runs the Win32 port backend's own check program
  wine-setup      make a private Wine prefix with COM5-COM14 mapped to
                  re-pointable links, start its server; writes --state
  wine-cleanup    stop that server and remove the prefix
  pe-check        exports and imports of the DLL (objdump -p)
  so-exports      dynamic exports of the native library (nm -D)
  host-includes   the hosts' sources include only their own folder, the
                  host-side interface module and system headers, never the
                  driver's (--module DIR --hosts DIR...)

Divisions: reporting; the pty line; processes holding a file; running the
host; the scenarios' expectations; the commands.
"""
import argparse
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_support import WINE_ENV, process_gone, wait_until, windows_path  # noqa: E402

# ---- reporting --------------------------------------------------------------

failures = []


def check(name, ok, why=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + why), flush=True)
    if not ok:
        failures.append(name)


def hexs(data):
    return " ".join("%02x" % b for b in data)


# ---- the pty line -------------------------------------------------------------


class Line:
    """A pty pair: the driver opens the slave by name; we read the master.
    The slave stays at the kernel's defaults, as a real port is found."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.slave_path = os.ttyname(self.slave)
        self.chunks = []  # (monotonic seconds, bytes)
        self.listening = True  # False: the far end has stopped reading

    def read_available(self):
        while self.master is not None and select.select([self.master], [], [], 0)[0]:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            self.chunks.append((time.monotonic(), data))

    def received(self):
        return b"".join(data for _, data in self.chunks)

    def read_until(self, tail, seconds=10):
        """Reads until what was received ends with `tail`, for at most
        `seconds`."""
        deadline = time.monotonic() + seconds
        while not self.received().endswith(tail) and time.monotonic() < deadline:
            select.select([self.master], [], [], 0.05)
            self.read_available()

    def arrival_of(self, offset):
        """When the byte at `offset` of everything received came in."""
        seen = 0
        for at, data in self.chunks:
            if offset < seen + len(data):
                return at
            seen += len(data)
        return None

    def send(self, data):
        os.write(self.master, bytes(data))

    def close(self):
        """Closes both ends: the slave hangs up and its path goes away."""
        if self.master is not None:
            os.close(self.master)
            os.close(self.slave)
            self.master = self.slave = None


# ---- processes holding a file ---------------------------------------------------


def holders_of(path):
    """Pids of processes, other than this one, with `path` open."""
    target = os.path.realpath(path)
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        fd_dir = os.path.join("/proc", entry, "fd")
        try:
            for fd in os.listdir(fd_dir):
                try:
                    if os.readlink(os.path.join(fd_dir, fd)) == target:
                        pids.append(int(entry))
                        break
                except OSError:
                    pass
        except OSError:
            pass
    return pids


# ---- running the host ------------------------------------------------------------

def wine_env(state):
    env = dict(os.environ)
    env.update(WINE_ENV)
    env["WINEPREFIX"] = os.path.join(state, "prefix")
    return env


class Target:
    """Where the host runs: natively, or under Wine with a COM port."""

    def __init__(self, args):
        self.wine = args.wine_state is not None
        self.host = args.host
        self.lib = args.lib
        if self.wine:
            self.state, _ = read_state(args.wine_state)
            self.com = args.com

    def command(self, scenario_args):
        # A host that checks one backend on its own has no library to load.
        library = [windows_path(self.lib) if self.wine else self.lib] if self.lib else []
        return (["wine"] if self.wine else []) + [self.host] + library + scenario_args

    def env(self):
        return wine_env(self.state) if self.wine else dict(os.environ)

    def port_for(self, line):
        """The name the driver opens to reach the line's slave."""
        if not self.wine:
            return line.slave_path
        link = os.path.join(self.state, "ports", self.com)
        fresh = link + ".new"
        if os.path.lexists(fresh):
            os.unlink(fresh)
        os.symlink(line.slave_path, fresh)
        os.replace(fresh, link)
        return self.com

    def path(self, path):
        return windows_path(path) if self.wine else path

    def timeout(self):
        return 90 if self.wine else 30


def run_host(target, scenario_args, line=None, on_checkpoint=None, environment=None):
    """Runs the host to its status line (or its end), feeding checkpoints;
    `environment` is added to the host's. Returns the host's output lines.
    Every wait is bounded by the target's time-out; the host is killed by
    pid if it overruns."""
    env = target.env()
    env.update(environment or {})
    proc = subprocess.Popen(target.command(scenario_args), stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            env=env, start_new_session=True)
    deadline = time.monotonic() + target.timeout()
    lines, pending, status_seen = [], b"", False
    out = proc.stdout.fileno()
    out_open = True
    try:
        while not status_seen and time.monotonic() < deadline:
            # The line's far end is read while it listens and is there.
            reading = line is not None and line.listening and line.master is not None
            watched = ([out] if out_open else []) + ([line.master] if reading else [])
            ready = select.select(watched, [], [], 0.05)[0]
            if reading and line.master in ready:
                line.read_available()
            if out in ready:
                data = os.read(out, 4096)
                if not data:
                    out_open = False
                    if proc.poll() is not None:
                        break
                pending += data
                while b"\n" in pending:
                    raw, pending = pending.split(b"\n", 1)
                    text = raw.decode("latin-1").rstrip("\r")
                    lines.append(text)
                    print("host: " + text, flush=True)
                    if text.startswith("status:"):
                        status_seen = True
                    if text.startswith("note checkpoint ") and on_checkpoint:
                        on_checkpoint(text.split()[2])
                        proc.stdin.write(b"go\n")
                        proc.stdin.flush()
            elif not out_open and proc.poll() is not None:
                break
        rc = proc.wait(timeout=max(1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        rc = None
    if line and line.listening:
        line.read_available()
    check("the host ran to its end", rc is not None and status_seen,
          "timed out" if rc is None else "no status line")
    check("the host passed all its checks", rc == 0 and "status: pass" in " ".join(lines),
          "exit code %s" % rc)
    return lines


# ---- the scenarios' expectations ----------------------------------------------------

RESET = bytes([0x01, 0x40, 0x00])
MODE = bytes([0x01, 0x36, 0x42, 0x00])
RESET_SETTLE_S = 0.100
# The runner reads the master as bytes come in, so a late read of the first
# packet shortens the gap it sees; allow for its own scheduling here (the
# host times the writes themselves and holds them to the full 100 ms).
ARRIVAL_SLACK_S = 0.020

# Host texts, as pieces the host builds with the driver's formatters, and
# the packets each must put on the line after Open's reset.
SPEAK_CASES = [
    ("speed, index mark and text close their packets",
     ["s=5", "t=hello", "i=7", "t=world", "flush"],
     [b"\x015s\x00", b"hello\x017i\x00", b"world\x00"]),
    ("voice and pitch commands, and the first space ending a packet",
     ["voice=kit", "p=7", "t=good day", "flush"],
     [b"\x015O\x00", b"\x017p\x00", b"good\x00", b"day\x00"]),
    ("clamped values; a repeated speed is sent again, the closing terminator is not",
     ["s=12", "v=3", "t=a", "s=12", "p=100", "t=b", "i=123", "flush"],
     [b"\x019s\x00", b"\x013v\x00", b"a\x019s\x00", b"\x0199p\x00", b"b\x0123i\x00"]),
]

# Index bytes written at the line, and the numbers the host must be given.
MARK_BYTES = [5, 17, 42, 98, 99, 0, 1, 200, 50, 50, 10, 5] + list(range(100)) * 2
MARK_REPORTS = ([5, 17, 42, 98, 99, 100, 101, 150, 150, 210, 305]
                + [400 + k for k in range(100)] + [500 + k for k in range(100)])


def check_resets_on_line(line, expected_tail, opens):
    """The line holds `opens` reset sequences, then `expected_tail`; in each,
    the mode packet arrived at least the settle time after the reset."""
    received = line.received()
    check("the line received exactly the expected bytes",
          received == (RESET + MODE) * opens + expected_tail,
          "got [%s]" % hexs(received))
    step = len(RESET + MODE)
    for n in range(opens):
        if received[n * step:(n + 1) * step] != RESET + MODE:
            continue
        reset_end = line.arrival_of(n * step + len(RESET) - 1)
        mode_start = line.arrival_of(n * step + len(RESET))
        gap = mode_start - reset_end
        check("open %d: the mode packet arrived at least 100 ms after the reset" % (n + 1),
              gap >= RESET_SETTLE_S - ARRIVAL_SLACK_S, "%.1f ms apart" % (gap * 1000))


def scenario_load(target):
    run_host(target, ["load"])


def scenario_open(target):
    line = Line()
    with tempfile.TemporaryDirectory(prefix="nivora-abi-") as tmp:
        missing = target.path(os.path.join(tmp, "no-such-port"))
        run_host(target, ["open", target.port_for(line), missing, target.path(tmp)], line)
    check_resets_on_line(line, b"", opens=2)
    line.close()


def scenario_speak(target):
    line = Line()
    args = ["speak", target.port_for(line)]
    for i, (_, pieces, _) in enumerate(SPEAK_CASES):
        args += (["--"] if i else []) + pieces
    lines = run_host(target, args, line)
    writes = {}
    for text in lines:
        parts = text.split(" ", 3)
        if parts[:2] == ["note", "write"]:
            writes.setdefault(int(parts[2]), []).append(bytes.fromhex(parts[3]))
    tail = b""
    for number, (title, _, packets) in enumerate(SPEAK_CASES, start=1):
        got = writes.get(number, [])
        check("case %d (%s): one write per packet, as expected" % (number, title),
              got == packets, "got %s" % [hexs(p) for p in got])
        tail += b"".join(packets)
    # Each case opens anew, so each has its reset in front of its packets.
    expected = b"".join(RESET + MODE + b"".join(p) for _, _, p in SPEAK_CASES)
    received = line.received()
    check("the line received every case's packets in order", received == expected,
          "got [%s]" % hexs(received))
    line.close()


AFTER_THE_MARKS = b"goes\x00on\x00"


def scenario_index(target, convention):
    line = Line()

    def far_end(checkpoint):
        if checkpoint == "marks":
            line.send(MARK_BYTES)
        else:
            line.read_until(AFTER_THE_MARKS)

    run_host(target, ["index", target.port_for(line), convention]
             + [str(n) for n in MARK_REPORTS], line, far_end)
    # Speech goes on after the marks, XON and XOFF among them, and StopSpeech
    # puts the cancel byte on the line at once.
    check_resets_on_line(line, AFTER_THE_MARKS + b"\x18", opens=1)
    line.close()


# What a binary line must not do to the bytes, flag by flag: the kernel's
# defaults for a fresh port turn on most of them. With IXON the device's
# index bytes 17 and 19 would be taken as XON and XOFF and output would stop
# after 19; ICRNL would turn 13 into 10; ICANON would hold input back until
# a line end, ECHO send the marks back to the device.
NOT_ON_A_BINARY_LINE = [
    (0, "IXON", termios.IXON), (0, "IXOFF", termios.IXOFF), (0, "IXANY", termios.IXANY),
    (0, "ICRNL", termios.ICRNL), (0, "INLCR", termios.INLCR), (0, "IGNCR", termios.IGNCR),
    (0, "ISTRIP", termios.ISTRIP), (0, "INPCK", termios.INPCK), (0, "PARMRK", termios.PARMRK),
    (0, "BRKINT", termios.BRKINT), (1, "OPOST", termios.OPOST), (3, "ICANON", termios.ICANON),
    (3, "ECHO", termios.ECHO), (3, "ECHONL", termios.ECHONL), (3, "ISIG", termios.ISIG),
    (3, "IEXTEN", termios.IEXTEN),
]


def check_line_settings(line):
    """What Open set on the line, as the pty stores it, read from the Linux
    side: 9600 baud, 8 data bits, no parity, one stop bit, CTS flow control
    (a pty keeps the flag though it has no CTS line to obey), and the whole
    binary mode, from a line that started at the kernel's defaults."""
    attributes = termios.tcgetattr(line.slave)
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = attributes
    check("Open set the line to 9600 baud", ispeed == ospeed == termios.B9600,
          "speeds %d/%d" % (ispeed, ospeed))
    check("Open set 8 data bits, no parity, one stop bit",
          cflag & termios.CSIZE == termios.CS8 and not cflag & (termios.PARENB | termios.CSTOPB),
          "cflag %#o" % cflag)
    check("Open set CTS output flow control", cflag & termios.CRTSCTS != 0, "cflag %#o" % cflag)
    check("Open left the receiver on", cflag & termios.CREAD != 0, "cflag %#o" % cflag)
    left_on = [name for field, name, flag in NOT_ON_A_BINARY_LINE if attributes[field] & flag]
    check("Open made the line binary (no flow control, translation, echo or line editing)",
          not left_on, "still on: %s" % " ".join(left_on))


def scenario_bad_input(target):
    """Null pointers and port names that are no port: a plain file keeps its
    bytes, and the line hears nothing but the one Open's reset sequence."""
    line = Line()
    with tempfile.TemporaryDirectory(prefix="nivora-abi-") as tmp:
        plain = os.path.join(tmp, "not a port.txt")
        content = b"a file a user mistook for a port\n"
        with open(plain, "wb") as f:
            f.write(content)
        null_device = "NUL" if target.wine else "/dev/null"
        run_host(target, ["bad-input", target.port_for(line), target.path(plain), null_device],
                 line)
        with open(plain, "rb") as f:
            check("the plain file is unchanged", f.read() == content)
    check_resets_on_line(line, b"", opens=1)
    line.close()


def scenario_line_mode(target):
    """The Win32 backend on a COM port of its own (the check program runs
    under Wine only): what its line set-up changes and keeps, then what the
    seam answers while the far end stops the slave's output (tcflow TCOOFF,
    as CTS held low would), and after it closed the pty, which leaves the
    port's name leading nowhere."""
    line = Line()

    def far_end(checkpoint):
        if checkpoint == "set-up":
            check_line_settings(line)
        elif checkpoint == "held":
            termios.tcflow(line.slave, termios.TCOOFF)
        elif checkpoint == "hung-up":
            line.close()

    run_host(target, [target.port_for(line)], line, far_end)
    check("the held line let nothing through", line.received() == b"",
          "got [%s]" % hexs(line.received()))
    line.close()


def scenario_unload(target):
    line = Line()
    # Start the line off the driver's settings (a pty keeps speed and stop
    # bits, not parity or data bits), so that Open must change them.
    attributes = termios.tcgetattr(line.slave)
    attributes[2] |= termios.CSTOPB
    attributes[4] = attributes[5] = termios.B19200
    termios.tcsetattr(line.slave, termios.TCSANOW, attributes)

    def look(checkpoint):
        holders = holders_of(line.slave_path)
        if checkpoint == "opened":
            check("after Open a process holds the line", holders != [], "nobody holds it")
            check_line_settings(line)
        else:
            check("after unload no process holds the line", holders == [],
                  "held by pids %s" % holders)

    run_host(target, ["unload", target.port_for(line)], line, look)
    check_resets_on_line(line, b"", opens=1)
    line.close()


# How the far end stalls the line, and what the diagnostic log must then
# show: how the driver took it, and that what it could not keep was dropped
# and said so.
STALLS = {
    "stops-reading": ("device not answering", "gave way to newer speech"),
    "output-stopped": ("device not answering", "gave way to newer speech"),
    "hung-up": ("went away", "gave way to newer speech"),
}


def scenario_stall(target, kind):
    """A far end that stops reading while the host speaks on (the pty's
    buffer fills), that stops the slave's output (tcflow TCOOFF, as CTS held
    low would), or that hangs up and takes the pty with it: the host times
    every call against its guard and checks the line state; the runner
    checks the log and that Close let the port go."""
    line = Line()
    slave_path = line.slave_path

    def far_end(checkpoint):
        if checkpoint == "stalled" and kind == "stops-reading":
            line.read_available()
            line.listening = False
        elif checkpoint == "stalled" and kind == "output-stopped":
            termios.tcflow(line.slave, termios.TCOOFF)
        elif checkpoint == "stalled":
            line.close()
        elif checkpoint == "closed" and line.master is not None:
            holders = holders_of(slave_path)
            check("after Close no process holds the stalled line", holders == [],
                  "held by pids %s" % holders)

    with tempfile.TemporaryDirectory(prefix="nivora-abi-") as tmp:
        log = os.path.join(tmp, "stall.log")
        run_host(target, ["stall", target.port_for(line), kind], line, far_end,
                 {"NIVORA_LOG": target.path(log)})
        try:
            with open(log, encoding="latin-1") as f:
                text = f.read()
        except OSError:
            text = ""
    for words in STALLS[kind]:
        check("the log says \"%s\"" % words, words in text,
              "log: %s" % text[-1500:].replace("\n", " | "))
    line.close()


SCENARIOS = {
    "load": scenario_load,
    "open": scenario_open,
    "speak": scenario_speak,
    "index-cdecl": lambda t: scenario_index(t, "cdecl"),
    "index-stdcall": lambda t: scenario_index(t, "stdcall"),
    "unload": scenario_unload,
    "bad-input": scenario_bad_input,
    "line-mode": scenario_line_mode,
    "stall-stops-reading": lambda t: scenario_stall(t, "stops-reading"),
    "stall-output-stopped": lambda t: scenario_stall(t, "output-stopped"),
    "stall-hung-up": lambda t: scenario_stall(t, "hung-up"),
}

# ---- the commands --------------------------------------------------------------------

WINE_PORTS = ["COM%d" % n for n in range(5, 15)]


def run_bounded(command, env=None, timeout=120):
    """Runs a set-up step; its output is shown only when it fails. The output
    goes to a file: Wine's helper processes inherit a pipe and hold it open
    long after the step has ended."""
    with tempfile.TemporaryFile() as output:
        done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=output,
                              stderr=subprocess.STDOUT, timeout=timeout)
        if done.returncode != 0:
            output.seek(0)
            print(output.read().decode("latin-1", "replace")[-2000:], flush=True)
    return done.returncode


def prefix_servers(prefix):
    """Pids of wineservers running for `prefix`."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                if b"wineserver" not in f.read().split(b"\0")[0]:
                    continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                if ("WINEPREFIX=" + prefix).encode() in f.read().split(b"\0"):
                    pids.append(int(entry))
        except OSError:
            pass
    return [pid for pid in pids if not process_gone(pid)]


def ports_mapped(state):
    devices = os.path.join(state, "prefix", "dosdevices")
    try:
        return all(os.readlink(os.path.join(devices, com.lower()))
                   == os.path.join(state, "ports", com) for com in WINE_PORTS)
    except OSError:
        return False


def read_state(state_file):
    with open(state_file) as f:
        lines = f.read().split()
    return lines[0], (int(lines[1]) if len(lines) > 1 else None)


def write_state(state_file, state, server=None):
    with open(state_file, "w") as f:
        f.write(state + "\n" + ("%d\n" % server if server else ""))


def wine_setup(state_file):
    state = tempfile.mkdtemp(prefix="nivora-abi-wine-")
    # Named first, so that the clean-up finds it even if a step below fails.
    write_state(state_file, state)
    env = wine_env(state)
    prefix = env["WINEPREFIX"]
    ports = os.path.join(state, "ports")
    os.mkdir(ports)
    check("wineboot makes the private prefix", run_bounded(["wineboot", "-i"], env) == 0)
    # Wine maps the ports when its services start, so the server that wrote
    # them must be gone before the one the tests use starts. Each link is
    # re-pointed at a test's own pty later.
    for com in WINE_PORTS:
        os.symlink("/dev/null", os.path.join(ports, com))
        check("%s is mapped to its link" % com, run_bounded(
            ["wine", "reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", com,
             "/d", os.path.join(ports, com), "/f"], env) == 0)
    run_bounded(["wineserver", "-k"], env)
    check("the set-up server has stopped", wait_until(lambda: not prefix_servers(prefix), 20),
          "still running: %s" % prefix_servers(prefix))
    # In the foreground of a session of its own, so that its pid is known.
    server = subprocess.Popen(["wineserver", "-f", "-p"], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
    write_state(state_file, state, server.pid)
    check("a persistent wineserver starts", server.poll() is None)
    check("Wine's services start", run_bounded(["wine", "cmd", "/c", "exit"], env) == 0)
    check("%s to %s lead to the port links" % (WINE_PORTS[0], WINE_PORTS[-1]),
          wait_until(lambda: ports_mapped(state), 20),
          "dosdevices has no links to %s" % ports)


def wine_cleanup(state_file):
    try:
        state, server = read_state(state_file)
    except (OSError, IndexError):
        check("the Wine state is there to clean up", False, state_file)
        return
    env = wine_env(state)
    run_bounded(["wineserver", "-k"], env)
    if server is not None and not wait_until(lambda: process_gone(server), 10):
        os.kill(server, signal.SIGKILL)
    check("the wineserver has stopped", server is None or wait_until(
        lambda: process_gone(server), 10))
    shutil.rmtree(state, ignore_errors=True)
    os.unlink(state_file)
    check("the private prefix is gone", not os.path.exists(state))


def pe_check(dll, objdump):
    dump = subprocess.run([objdump, "-p", dll], capture_output=True, text=True, timeout=60)
    check("objdump reads the DLL", dump.returncode == 0, dump.stderr.strip())
    # objdump lists each name with its index into the address table; the
    # ordinal is that index plus the table's base.
    base = re.search(r"^Ordinal Base\s+(\d+)", dump.stdout, re.M)
    names = dump.stdout.split("[Ordinal/Name Pointer] Table", 1)
    entries = re.findall(r"^\s*\[\s*(\d+)\]\s+\+base\[", dump.stdout, re.M)
    exports = []
    if base and len(names) == 2:
        block = names[1].split("\n\n", 1)[0]
        exports = sorted((int(base.group(1)) + int(index), name)
                         for index, name in re.findall(r"^\s*\[\s*(\d+)\]\s+(\S+)\s*$",
                                                       block, re.M))
    check("exactly GetTTSInterface @1, GetTTSInterfaceVersion @2 and the tools' "
          "NivoraGetLineState @3 and NivoraGetOpenProblem @4, undecorated",
          exports == [(1, "GetTTSInterface"), (2, "GetTTSInterfaceVersion"),
                      (3, "NivoraGetLineState"), (4, "NivoraGetOpenProblem")]
          and len(entries) == 4,
          "exports %s, %d address entries" % (exports, len(entries)))
    imports = sorted(set(re.findall(r"DLL Name:\s*(\S+)", dump.stdout)), key=str.lower)
    check("imports only KERNEL32.dll and msvcrt.dll",
          [name.lower() for name in imports] == ["kernel32.dll", "msvcrt.dll"],
          "imports %s" % imports)


def so_exports(lib, nm):
    dump = subprocess.run([nm, "-D", "--defined-only", lib], capture_output=True, text=True,
                          timeout=60)
    check("nm reads the library", dump.returncode == 0, dump.stderr.strip())
    functions = sorted(line.split()[-1] for line in dump.stdout.splitlines()
                       if len(line.split()) == 3 and line.split()[1] in "TtWi")
    check("the native library exports only the two entry points and the tools' line state "
          "and open problem",
          functions == ["GetTTSInterface", "GetTTSInterfaceVersion", "NivoraGetLineState",
                        "NivoraGetOpenProblem"],
          "exports %s" % functions)


DRIVER_FLOORS = ("interface", "driver", "link", "platform")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def host_includes(module, hosts):
    """A host that shared a header with the driver would carry the driver's
    own mistakes into the checks made against it: every quoted include of a
    host file must name a file beside it or in the module, and no include may
    reach into one of the driver's floors."""
    strays, looked = [], 0
    for folder in [module] + hosts:
        for name in sorted(os.listdir(folder)):
            if not name.endswith((".c", ".h", ".cpp")):
                continue
            looked += 1
            with open(os.path.join(folder, name), encoding="utf-8") as source:
                includes = INCLUDE.findall(source.read())
            for quote, included in includes:
                floor = included.replace("\\", "/").lstrip("./").split("/")[0]
                beside = "/" not in included and any(
                    os.path.isfile(os.path.join(place, included)) for place in (folder, module))
                if floor in DRIVER_FLOORS or (quote == '"' and not beside):
                    strays.append("%s/%s includes %s" % (os.path.basename(folder), name, included))
    check("there are host sources to look at", looked > 0, "none")
    check("the hosts include nothing of the driver's", not strays, "; ".join(strays))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("command", choices=["scenario", "wine-setup", "wine-cleanup",
                                            "pe-check", "so-exports", "host-includes"])
    parser.add_argument("name", nargs="?", choices=sorted(SCENARIOS))
    parser.add_argument("--module", help="the host-side interface module's folder")
    parser.add_argument("--hosts", nargs="+", default=[], help="the hosts' folders")
    parser.add_argument("--host")
    parser.add_argument("--lib")
    parser.add_argument("--wine-state", help="file naming the private Wine prefix")
    parser.add_argument("--com", default="COM5", help="the COM port mapped for this test")
    parser.add_argument("--state", help="file to write or read the Wine state from")
    parser.add_argument("--tool", help="objdump or nm")
    args = parser.parse_args()

    if args.command == "scenario":
        SCENARIOS[args.name](Target(args))
    elif args.command == "wine-setup":
        wine_setup(args.state)
    elif args.command == "wine-cleanup":
        wine_cleanup(args.state)
    elif args.command == "pe-check":
        pe_check(args.lib, args.tool)
    elif args.command == "so-exports":
        so_exports(args.lib, args.tool)
    elif args.command == "host-includes":
        host_includes(args.module, args.hosts)
    print("runner: " + ("pass" if not failures else "FAIL (%d)" % len(failures)), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
