"""What the scripts that run programs under a private Wine prefix share: the
Wine environment, Windows paths on the Z: drive, and bounded waits on the
processes they start (tests/abi/run_abi.py, tests/settings/differential_wine.py,
benchmarks/wine_measure.py)."""
import os
import time

# A 32-bit prefix, quiet, without the .NET and HTML engines Wine would offer
# to install.
WINE_ENV = {"WINEARCH": "win32", "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}


def windows_path(path):
    """The Unix path as Wine's Z: drive, the root of the file system, shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def process_gone(pid):
    """Whether `pid` has ended (a zombie that nobody reaps counts as ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def wait_until(condition, seconds):
    """Polls `condition` until it holds or `seconds` have passed."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True
