#!/usr/bin/env python3
"""Differential test of the native settings reader against the Windows
profile functions under Wine.

Every case file is read by the native settings-dump and by settings-dump.exe
under Wine, and the answers (the seventeen settings and the two
[Diagnostics] keys) are compared key by key. Two runs are
made: each file on its own from the defaults Open leaves, and all files in a
chain in which every file starts from the answers of the file before (so that
texts left by one file, cut, quoted or with trailing blanks, serve as the
defaults of the next), with texts_that_change_as_defaults.ini read before
each. A path that does not exist is one of the files, and so is a file of a
few megabytes made here, whose keys lie past the first megabyte (the
Windows reader reads a file whole, however large); so are paths that name
no regular file: a FIFO that no one writes and the devices /dev/zero,
/dev/urandom and /dev/ptmx, which both readers answer as an empty file, at
once, and a folder, a path through a missing folder and one through a file,
which open nothing at all. Besides the answers, whether each key was found
is compared too.

Wine runs in a private prefix in a temporary folder; its server is started
here with -p and stopped with -k at the end. Exits 77 (skipped) when wine is
not installed, 1 on any mismatch.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wine_support import WINE_ENV, windows_path  # noqa: E402

SKIPPED = 77
WINEBOOT_TIMEOUT_S = 180
WINE_RUN_TIMEOUT_S = 120
SERVER_TIMEOUT_S = 30
CHAIN_LEADER = "texts_that_change_as_defaults.ini"
# Devices that a settings path might name: an endless source of zeros, of
# random bytes, and the pseudo-terminal multiplexer.
NOT_FILES = ["/dev/zero", "/dev/urandom", "/dev/ptmx"]
MEGABYTE = 1 << 20


def write_large_case(path):
    """Keys on both sides of the first megabyte: a line that straddles it, a
    value longer than it, and a section that begins past it."""
    padding = b"".join(b"Padding%07d=%s\n" % (n, b"p" * 50) for n in range(20000))
    head = b"[DefaultValues]\nVolume=3\n"
    straddling = b"Filler=" + b"f" * (MEGABYTE - len(head) - len(b"Filler=") - 8) + b"\n"
    body = (head + straddling + b"VoiceName=\"" + b"v" * MEGABYTE + b"\"\nSpeed=4\n" + padding +
            b"Language=Far\n[General]\n" + padding + b"MaxIndexDiff=33\nUseInternalVoices=1\n")
    with open(path, "wb") as out:
        out.write(body)


def parse_dump(data):
    """The blocks of a settings-dump output: one list of (key, value bytes) per file."""
    blocks = []
    for line in data.split(b"\n"):
        if line.startswith(b"file "):
            blocks.append([])
        elif line:
            if not blocks:
                raise ValueError("output does not start with a file line: %r" % line[:80])
            key, sep, value = line.partition(b"=")
            if not sep:
                raise ValueError("line without '=': %r" % line[:80])
            blocks[-1].append((key.decode("ascii", "replace"), value))
    return blocks


def show(value):
    text = repr(value)
    return text if len(text) <= 90 else "%s... (%d bytes)" % (text[:80], len(value))


def compare(run_name, labels, native, windows):
    """Every difference between the two outputs, one line each."""
    problems = []
    if len(native) != len(labels) or len(windows) != len(labels):
        problems.append("%s: expected %d files, native gave %d, wine gave %d"
                        % (run_name, len(labels), len(native), len(windows)))
    for label, ours, theirs in zip(labels, native, windows):
        if [k for k, _ in ours] != [k for k, _ in theirs]:
            problems.append("%s: %s: keys differ: native %s, wine %s"
                            % (run_name, label, [k for k, _ in ours], [k for k, _ in theirs]))
            continue
        for (key, mine), (_, reference) in zip(ours, theirs):
            if mine != reference:
                problems.append("%s: %s: %s: native %s, wine %s"
                                % (run_name, label, key, show(mine), show(reference)))
    return problems


class Wine:
    """A private Wine prefix with its own server, for the life of a `with` block."""

    def __init__(self, folder):
        self.env = dict(os.environ,
                        **WINE_ENV,
                        WINEPREFIX=os.path.join(folder, "prefix"),
                        # The Windows reader passes bytes through the ANSI
                        # code page; the C locale makes it 1252, whose bytes
                        # all come back as they went in, as ours do.
                        LC_ALL="C")
        self.folder = folder

    def __enter__(self):
        # Wine's helpers may hold inherited pipes open long after a program
        # ends, so everything Wine prints goes to files.
        # The server comes first, so that wineboot and every program after
        # it use this one, which stays up until __exit__ stops it.
        os.makedirs(self.env["WINEPREFIX"])
        with open(os.path.join(self.folder, "wine-setup.log"), "wb") as log:
            subprocess.run(["wineserver", "-p"], env=self.env, stdout=log, stderr=log,
                           stdin=subprocess.DEVNULL, timeout=SERVER_TIMEOUT_S, check=True)
            subprocess.run(["wineboot", "-i"], env=self.env, stdout=log, stderr=log,
                           stdin=subprocess.DEVNULL, timeout=WINEBOOT_TIMEOUT_S, check=True)
        return self

    def __exit__(self, *exc):
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=SERVER_TIMEOUT_S)
        subprocess.run(["wineserver", "-w"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=SERVER_TIMEOUT_S)
        return False

    def run(self, exe, args, output):
        with open(output, "wb") as out, open(output + ".err", "wb") as err:
            result = subprocess.run(["wine", exe] + args, env=self.env, stdout=out, stderr=err,
                                    stdin=subprocess.DEVNULL, timeout=WINE_RUN_TIMEOUT_S)
        if result.returncode != 0:
            with open(output + ".err", "rb") as err:
                raise RuntimeError("wine %s exited %d: %s"
                                   % (os.path.basename(exe), result.returncode, err.read()[-2000:]))
        with open(output, "rb") as out:
            return out.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--native", required=True, help="the native settings-dump")
    parser.add_argument("--windows", required=True, help="settings-dump.exe of the win32 build")
    parser.add_argument("--cases", required=True, help="folder of .ini case files")
    options = parser.parse_args()

    if shutil.which("wine") is None or shutil.which("wineserver") is None:
        print("wine is not installed: skipped")
        return SKIPPED
    if not os.path.isfile(options.windows):
        print("%s is missing: build the win32 preset first" % options.windows)
        return 1

    folder = tempfile.mkdtemp(prefix="settings-differential-")
    try:
        cases = sorted(os.path.join(options.cases, name)
                       for name in os.listdir(options.cases) if name.endswith(".ini"))
        absent = os.path.join(folder, "absent.ini")
        large = os.path.join(folder, "keys_past_the_first_megabyte.ini")
        write_large_case(large)
        fifo = os.path.join(folder, "fifo_without_a_writer.ini")
        os.mkfifo(fifo)
        devices = [device for device in NOT_FILES if os.path.exists(device)]
        # Paths that open nothing at all: through a missing folder, through a file.
        unopenable = [os.path.join(folder, "missing", "x.ini"), os.path.join(large, "x.ini")]
        files = cases + [large, absent, fifo, options.cases] + devices + unopenable
        leader = os.path.join(options.cases, CHAIN_LEADER)
        chain = [path for case in files for path in (leader, case)]
        runs = [("each file", [], files), ("chained", ["--chain"], chain)]

        problems = []
        compared = 0
        with Wine(folder) as wine:
            for index, (run_name, flags, paths) in enumerate(runs):
                labels = ["%s (#%d)" % (os.path.basename(p), n) for n, p in enumerate(paths)]
                native = subprocess.run([options.native] + flags + paths, stdout=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, timeout=WINE_RUN_TIMEOUT_S,
                                        check=True).stdout
                windows = wine.run(options.windows, flags + [windows_path(p) for p in paths],
                                   os.path.join(folder, "wine-%d.out" % index))
                ours, theirs = parse_dump(native), parse_dump(windows)
                problems += compare(run_name, labels, ours, theirs)
                compared += sum(len(block) for block in theirs)

        for problem in problems:
            print("MISMATCH " + problem)
        print("%d case files, %d answers compared, %d mismatches"
              % (len(files), compared, len(problems)))
        return 1 if problems or compared == 0 else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
