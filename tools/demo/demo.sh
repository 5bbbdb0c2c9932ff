#!/usr/bin/env bash
# ./run demo [--port DEVICE] [--native] [--speechd]
#
# Speaks a short sample through the driver the way the screen reader does
# (nivora-host calling the driver object by slot number): a sentence in each
# built-in voice, a speed and pitch change, index marks that run past 99, and
# a stop in the middle of a long sentence.
#
#   (default)      the Windows DLL under Wine, talking to the emulated
#                  synthesizer; the native library where Wine is missing
#   --native       the native library, talking to the emulated synthesizer
#   --port DEVICE  the native library, talking to a real synthesizer on DEVICE;
#                  a DEVICE that will not open stops the demo at once, with the
#                  reason
#   --speechd      the sample said by spd-say through a private
#                  speech-dispatcher, the sd_nivora module and the native
#                  library, to the emulated synthesizer (or, with --port, to
#                  a real one); prints what the daemon and the module said
#
# With the emulator it prints what the synthesizer received and did, then the
# marks the host was told of, and leaves demo.wav (when the emulator is built
# with espeak-ng) and demo.svg in the repository root. Every way leaves
# demo.log there too: the driver's diagnostic log of the session, switched on
# by the sample's settings file with the wire shown (LogWire=1).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
emulator=$root/build/native/tools/emulator/nivora-emulator
native_host=$root/build/native/tools/host/nivora-host
native_library=$root/build/native/libnivora.so
win32_host=$root/build/win32/tools/host/nivora-host.exe
win32_library=$root/build/win32/nivora.dll
speechd_module=$root/build/native/tools/speechd/sd_nivora

# How long any one step may take before the demo gives up.
readonly EMULATOR_START_SECONDS=10
readonly STEP_TIMEOUT_SECONDS=120
readonly MARK_TIMEOUT_MS=30000

device=""
force_native=0
through_speechd=0
while [ $# -gt 0 ]; do
  case $1 in
    --port) device=${2:?--port needs a device path}; shift 2 ;;
    --native) force_native=1; shift ;;
    --speechd) through_speechd=1; shift ;;
    -h|--help) sed -n '2,24p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d "${TMPDIR:-/tmp}/nivora-demo-XXXXXX")
emulator_pid=""
wineserver_pid=""
daemon_pid=""

cleanup() {
  if [ -n "$daemon_pid" ]; then
    kill -TERM "$daemon_pid" 2>/dev/null || true
    wait "$daemon_pid" 2>/dev/null || true
  fi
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

# A real port that will not open stops the demo at once, with the driver's
# reason, before anything waits on a device that is not there.
check_port_opens() {
  local port=$1
  timeout "$STEP_TIMEOUT_SECONDS" "$native_host" "$native_library" open "$port" close \
    >"$work/check.txt" 2>&1 || true
  if ! grep -qx 'open 0' "$work/check.txt"; then
    echo "demo: $port cannot be used:" >&2
    grep -v -e '^open ' -e '^close ' "$work/check.txt" >&2 || true
    echo "demo: \"${native_host#"$root"/} find\" lists the serial ports" >&2
    exit 1
  fi
}

[ -z "$device" ] || check_port_opens "$device"

# ---- the sample -------------------------------------------------------------

# The host commands of the sample, one argument a line, for the port $1.
# Marks start at 95 so that they pass 99: the synthesizer echoes two digits
# and the driver restores the hundreds.
sample_commands() {
  local port=$1 settings=$2 mark=95 voice
  printf '%s\n' open "$port" settings "$settings" voices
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

# The sample's settings file: nothing but the diagnostic log, with the wire,
# into demo.log; $1 the log's path and $2 the file's, as the driver sees them.
write_sample_settings() {
  printf '%s\n' "[Diagnostics]" "LogFile=$1" "LogWire=1" >"$2"
}

# Runs nivora-host with the sample; $1 host, $2 library, $3 port, $4 the
# settings file as the host names it, then the command that runs the host
# (empty, or "wine").
run_sample() {
  local host=$1 library=$2 port=$3 settings=$4 runner=${5:-}
  local -a commands
  mapfile -t commands < <(sample_commands "$port" "$settings")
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

# ---- speech-dispatcher ----------------------------------------------------------

# A private daemon in $work with sd_nivora as its one module, on the port $1;
# nothing of the user's own configuration, cache or logs is touched.
start_speechd() {
  local port=$1 config=$work/speechd
  mkdir -p "$config/modules" "$work/speechd-log"
  printf '%s\n' "AddModule \"nivora\" \"$speechd_module\" \"nivora.conf\"" \
    "DefaultModule nivora" >"$config/speechd.conf"
  printf '%s\n' "NivoraPort \"$port\"" "NivoraLibrary \"$native_library\"" \
    "NivoraLog \"$work/module.log\"" "NivoraSettings \"$work/demo.ini\"" \
    >"$config/modules/nivora.conf"
  XDG_CACHE_HOME=$work/xdg-cache XDG_CONFIG_HOME=$work/xdg-config \
    speech-dispatcher -s -t 0 -C "$config" -c unix_socket -S "$work/speechd.sock" \
    -P "$work/speechd.pid" -L "$work/speechd-log" >"$work/speechd.out" 2>&1 &
  daemon_pid=$!
  export SPEECHD_ADDRESS=unix_socket:$work/speechd.sock
  local waited=0
  until [ -S "$work/speechd.sock" ] && [ -s "$work/speechd.pid" ]; do
    if ! kill -0 "$daemon_pid" 2>/dev/null || [ $waited -ge $((EMULATOR_START_SECONDS * 20)) ]; then
      echo "demo: speech-dispatcher did not start:" >&2; cat "$work/speechd.out" >&2; exit 1
    fi
    sleep 0.05; waited=$((waited + 1))
  done
}

# Stops the daemon by the id in its pid file (it stops its module first).
stop_speechd() {
  kill -TERM "$(cat "$work/speechd.pid")" 2>/dev/null || kill -TERM "$daemon_pid"
  wait "$daemon_pid" || true
  daemon_pid=""
}

say_through_speechd() {
  timeout "$STEP_TIMEOUT_SECONDS" spd-say -w -o nivora "$@" >>"$work/client.txt" 2>&1
}

# The sample through spd-say: each voice by name with a mark, faster and
# higher, slower and lower, then a long sentence that a second spd-say
# cancels once its mark a few words in is reached, and a sentence after it.
run_speechd_sample() {
  local voice
  for voice in Paul VADER JIMMY MIKE DAVE Kit RANDY ROBERT; do
    say_through_speechd -x -y "$voice" "<speak>This is $voice speaking.<mark name=\"$voice\"/></speak>"
  done
  say_through_speechd -y Paul -r 100 -p 60 "Now faster and higher."
  say_through_speechd -r -70 -p -60 "And now slower and lower."
  # spd-say -x prints each mark as it is reached; line-buffered, the cancel
  # follows the mark at once.
  : >"$work/long.txt"
  timeout "$STEP_TIMEOUT_SECONDS" stdbuf -oL spd-say -w -x -o nivora \
    '<speak>This long sentence is cut off right here<mark name="cut"/>, so the rest of it is never heard, and neither is its last mark.<mark name="never"/></speak>' \
    >"$work/long.txt" 2>&1 &
  local long_pid=$! waited=0
  until grep -q cut "$work/long.txt"; do
    if ! kill -0 "$long_pid" 2>/dev/null || [ $waited -ge $((MARK_TIMEOUT_MS / 50)) ]; then break; fi
    sleep 0.05; waited=$((waited + 1))
  done
  timeout "$STEP_TIMEOUT_SECONDS" spd-say -C
  wait "$long_pid" || true
  cat "$work/long.txt" >>"$work/client.txt"
  say_through_speechd "That was a stop."
}

speak_through_speechd() {
  local port=$1 status=0
  start_speechd "$port"
  say "speaking with spd-say through speech-dispatcher, sd_nivora and build/native/libnivora.so"
  run_speechd_sample || status=$?
  stop_speechd
  return $status
}

print_speechd_output() {
  say "what the daemon sent (<) and the module answered (>), ms since the module started; settings lines left out"
  grep -v '^ *[0-9.]* < [a-z_]*=' "$work/module.log" || true
  say "what the clients printed (spd-say -x: the marks reached)"
  cat "$work/client.txt"
}

# ---- main ---------------------------------------------------------------------

# The driver's log of this run alone: the file is appended to.
demo_log=$root/demo.log
rm -f "$demo_log" "$demo_log.old"
write_sample_settings "$demo_log" "$work/demo.ini"

print_driver_log() {
  # Under Wine the host can end a moment before the library's unload has
  # written its last line.
  local waited=0
  while [ -s "$demo_log" ] && ! tail -n 1 "$demo_log" | grep -q ' unload$' && [ $waited -lt 40 ]; do
    sleep 0.05; waited=$((waited + 1))
  done
  say "what the driver logged (demo.log: ms since the library was loaded; 'wrote' and 'read' are the line)"
  if [ -s "$demo_log" ]; then cat "$demo_log"; else echo "(nothing: the log did not open)"; fi
}

print_host_output() {
  say "what the host was told (nivora-host, one line per result; 'mark' lines are index marks)"
  cat "$work/host.txt"
  if [ -s "$work/host.err" ]; then say "host errors"; cat "$work/host.err"; fi
}

if [ -n "$device" ]; then
  status=0
  if [ $through_speechd -eq 1 ]; then
    speak_through_speechd "$device" || status=$?
    print_speechd_output
  else
    say "speaking through the native library on $device (a real synthesizer)"
    run_sample "$native_host" "$native_library" "$device" "$work/demo.ini" || status=$?
    print_host_output
  fi
  print_driver_log
  exit $status
fi

status=0
if [ $through_speechd -eq 1 ]; then
  start_emulator
  speak_through_speechd "$work/line" || status=$?
elif [ $force_native -eq 0 ] && command -v wine >/dev/null 2>&1; then
  # The prefix first, so that the session's trace and audio start with speech.
  prepare_wine "$work/line"
  start_emulator
  say "speaking through the Windows DLL under Wine (build/win32/nivora.dll, port COM5)"
  write_sample_settings "$(windows_path "$demo_log")" "$work/demo.ini"
  run_sample "$win32_host" "$(windows_path "$win32_library")" COM5 \
    "$(windows_path "$work/demo.ini")" wine || status=$?
else
  [ $force_native -eq 0 ] && echo "demo: wine is not installed: using the native library instead"
  start_emulator
  say "speaking through the native library (build/native/libnivora.so)"
  run_sample "$native_host" "$native_library" "$work/line" "$work/demo.ini" || status=$?
fi
stop_emulator

say "what the synthesizer received and did (emulator trace, ms since it started)"
grep -v '^pty ' "$work/trace.txt"
if [ $through_speechd -eq 1 ]; then
  print_speechd_output
else
  print_host_output
fi
print_driver_log
say "files"
for file in demo.svg demo.wav demo.log; do
  [ -f "$root/$file" ] && echo "$file: $(du -h "$root/$file" | cut -f1)"
done
exit $status
