#!/usr/bin/env bash
# ./run demo [--port DEVICE] [--native]
#
# Speaks a short sample through the driver the way the screen reader does
# (nivora-host calling the driver object by slot number): a sentence in each
# built-in voice, a speed and pitch change, index marks that run past 99, and
# a stop in the middle of a long sentence.
#
#   (default)      the Windows DLL under Wine, talking to the emulated
#                  synthesizer; the native library where Wine is missing
#   --native       the native library, talking to the emulated synthesizer
#   --port DEVICE  the native library, talking to a real synthesizer on DEVICE
#
# With the emulator it prints what the synthesizer received and did, then the
# marks the host was told of, and leaves demo.wav (when the emulator is built
# with espeak-ng) and demo.svg in the repository root.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
emulator=$root/build/native/tools/emulator/nivora-emulator
native_host=$root/build/native/tools/host/nivora-host
native_library=$root/build/native/libnivora.so
win32_host=$root/build/win32/tools/host/nivora-host.exe
win32_library=$root/build/win32/nivora.dll

# How long any one step may take before the demo gives up.
readonly EMULATOR_START_SECONDS=10
readonly STEP_TIMEOUT_SECONDS=120
readonly MARK_TIMEOUT_MS=30000

device=""
force_native=0
while [ $# -gt 0 ]; do
  case $1 in
    --port) device=${2:?--port needs a device path}; shift 2 ;;
    --native) force_native=1; shift ;;
    -h|--help) sed -n '2,16p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d "${TMPDIR:-/tmp}/nivora-demo-XXXXXX")
emulator_pid=""
wineserver_pid=""

cleanup() {
  if [ -n "$emulator_pid" ]; then
    kill -TERM "$emulator_pid" 2>/dev/null || true
    wait "$emulator_pid" 2>/dev/null || true
  fi
  if [ -n "$wineserver_pid" ]; then
    wineserver -k 2>/dev/null || true
    wait "$wineserver_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say() { printf '\n== %s\n' "$*"; }

# ---- the sample -------------------------------------------------------------

# The host commands of the sample, one argument a line, for the port $1.
# Marks start at 95 so that they pass 99: the synthesizer echoes two digits
# and the driver restores the hundreds.
sample_commands() {
  local port=$1 mark=95 voice
  printf '%s\n' open "$port" voices
  for voice in Paul VADER JIMMY MIKE DAVE Kit RANDY ROBERT; do
    printf '%s\n' speak "{voice $voice}This is $voice speaking.{index $mark}{flush}"
    mark=$((mark + 1))
  done
  printf '%s\n' speak "{voice Paul}{speed 9}{pitch 80}Now faster and higher.{index $mark}{flush}"
  mark=$((mark + 1))
  printf '%s\n' speak "{speed 2}{pitch 20}And now slower and lower.{index $mark}{flush}"
  mark=$((mark + 1))
  # The stop comes when the mark a few words into the long sentence is back;
  # the rest of that sentence and its last mark are never heard.
  printf '%s\n' speak "{speed 6}{pitch 50}This long sentence is cut off right here{index $mark}, so the rest of it is never heard, and neither is its last mark.{index $((mark + 1))}{flush}"
  printf '%s\n' poll-until "$mark" "$MARK_TIMEOUT_MS" stop
  mark=$((mark + 2))
  printf '%s\n' speak "That was a stop.{index $mark}{flush}" poll-until "$mark" "$MARK_TIMEOUT_MS" close
}

# Runs nivora-host with the sample; $1 host, $2 library, $3 port, then the
# command that runs the host (empty, or "wine").
run_sample() {
  local host=$1 library=$2 port=$3 runner=${4:-}
  local -a commands
  mapfile -t commands < <(sample_commands "$port")
  # shellcheck disable=SC2086
  timeout "$STEP_TIMEOUT_SECONDS" $runner "$host" "$library" "${commands[@]}" \
    >"$work/host.txt" 2>"$work/host.err"
}

# ---- Wine -------------------------------------------------------------------

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# A private prefix whose COM5 is the emulator's line at $1.
prepare_wine() {
  local line=$1
  export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  echo "demo: making a private Wine prefix (a few seconds)"
  wineserver -f -p >"$work/wineserver.log" 2>&1 &
  wineserver_pid=$!
  timeout "$STEP_TIMEOUT_SECONDS" wineboot -i >"$work/wineboot.log" 2>&1
  timeout "$STEP_TIMEOUT_SECONDS" wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$line" /f \
    >>"$work/wineboot.log" 2>&1
  # The port mapping is read when Wine starts: restart the server.
  wineserver -k || true
  wait "$wineserver_pid" 2>/dev/null || true
  wineserver -f -p >>"$work/wineserver.log" 2>&1 &
  wineserver_pid=$!
}

# ---- the emulator -------------------------------------------------------------

emulator_has_audio() {
  grep -Eq '^NIVORA_EMULATOR_HAS_AUDIO:INTERNAL=(1|ON|TRUE|YES)$' "$root/build/native/CMakeCache.txt" 2>/dev/null
}

start_emulator() {
  local -a options=(--link "$work/line" --timeline "$root/demo.svg" --timeout 600)
  if emulator_has_audio; then
    options+=(--audio "$root/demo.wav")
  else
    echo "demo: the emulator is built without espeak-ng: no demo.wav"
  fi
  "$emulator" "${options[@]}" >"$work/trace.txt" 2>"$work/emulator.err" &
  emulator_pid=$!
  # The emulator announces its pty on its first line once the line is ready.
  local waited=0
  until grep -q '^pty ' "$work/trace.txt" 2>/dev/null; do
    if ! kill -0 "$emulator_pid" 2>/dev/null || [ $waited -ge $((EMULATOR_START_SECONDS * 20)) ]; then
      echo "demo: the emulator did not start:" >&2; cat "$work/emulator.err" >&2; exit 1
    fi
    sleep 0.05; waited=$((waited + 1))
  done
}

stop_emulator() {
  kill -TERM "$emulator_pid"
  wait "$emulator_pid" || true
  emulator_pid=""
}

# ---- main ---------------------------------------------------------------------

print_host_output() {
  say "what the host was told (nivora-host, one line per result; 'mark' lines are index marks)"
  cat "$work/host.txt"
  if [ -s "$work/host.err" ]; then say "host errors"; cat "$work/host.err"; fi
}

if [ -n "$device" ]; then
  say "speaking through the native library on $device (a real synthesizer)"
  status=0
  run_sample "$native_host" "$native_library" "$device" || status=$?
  print_host_output
  exit $status
fi

status=0
if [ $force_native -eq 0 ] && command -v wine >/dev/null 2>&1; then
  # The prefix first, so that the session's trace and audio start with speech.
  prepare_wine "$work/line"
  start_emulator
  say "speaking through the Windows DLL under Wine (build/win32/nivora.dll, port COM5)"
  run_sample "$win32_host" "$(windows_path "$win32_library")" COM5 wine || status=$?
else
  [ $force_native -eq 0 ] && echo "demo: wine is not installed: using the native library instead"
  start_emulator
  say "speaking through the native library (build/native/libnivora.so)"
  run_sample "$native_host" "$native_library" "$work/line" || status=$?
fi
stop_emulator

say "what the synthesizer received and did (emulator trace, ms since it started)"
grep -v '^pty ' "$work/trace.txt"
print_host_output
say "files"
for file in demo.svg demo.wav; do
  [ -f "$root/$file" ] && echo "$file: $(du -h "$root/$file" | cut -f1)"
done
exit $status
