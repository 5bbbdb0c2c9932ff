#!/usr/bin/env bash
# The Wine prefix that the Wine sessions of one ctest run copy from.
#   wine_prefix.sh create RECORD   make it in a fresh mktemp directory and
#                                  write its path into the file RECORD
#   wine_prefix.sh remove RECORD   delete the prefix RECORD names, and RECORD
set -euo pipefail

readonly MARKER=.nivora-wine-template
action=${1:?create or remove}
record=${2:?record file}

create() {
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/nivora-wine-template-XXXXXX")
  touch "$dir/$MARKER"
  export WINEPREFIX=$dir/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # Our own server, stopped by us once the prefix is made.
  wineserver -f -p >"$dir/wineserver.log" 2>&1 &
  local server=$!
  if ! timeout 120 wineboot -i >"$dir/wineboot.log" 2>&1; then
    echo "wineboot failed:" >&2; cat "$dir/wineboot.log" >&2
    wineserver -k || true; kill "$server" 2>/dev/null || true; wait "$server" || true
    rm -rf "$dir"; exit 1
  fi
  wineserver -k || true
  timeout 30 tail --pid="$server" -f /dev/null || kill -9 "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  echo "$WINEPREFIX" >"$record"
  echo "wine template prefix: $WINEPREFIX"
}

remove() {
  [ -f "$record" ] || exit 0
  local prefix dir
  prefix=$(cat "$record")
  dir=$(dirname "$prefix")
  # Only ever a directory this script made.
  if [ -f "$dir/$MARKER" ]; then rm -rf "$dir"; fi
  rm -f "$record"
}

case $action in
  create) create ;;
  remove) remove ;;
  *) echo "usage: $0 create|remove RECORD" >&2; exit 2 ;;
esac
