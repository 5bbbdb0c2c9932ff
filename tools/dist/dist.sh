#!/usr/bin/env bash
# ./run dist [--out DIR]: the release bundle DIR/nivora-win32-VERSION.zip
# (DIR is dist/ by default), from the win32 build, holding the DLL, the
# sample settings, the test host and the install and troubleshooting text,
# in a folder nivora-win32-VERSION. VERSION is the project's, as the build
# was configured with it; the README names it too. Text files get Windows
# line ends.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here=$root/tools/dist
build=${NIVORA_WIN32_BUILD_DIR:-$root/build/win32}
out=$root/dist

while [ $# -gt 0 ]; do
  case $1 in
    --out) out=${2:?--out needs a directory}; shift 2 ;;
    -h|--help) sed -n '2,7s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "dist: unknown argument $1" >&2; exit 2 ;;
  esac
done

dll=$build/nivora.dll
host=$build/tools/host/nivora-host.exe
for file in "$dll" "$host" "$build/CMakeCache.txt"; do
  [ -f "$file" ] || { echo "dist: $file is missing; build the win32 preset first" >&2; exit 1; }
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "dist: no project version in $build/CMakeCache.txt" >&2; exit 1; }
name=nivora-win32-$version

# Where no MinGW runtime is installed, the DLL loads only if it imports
# nothing but Windows' own libraries.
if command -v i686-w64-mingw32-objdump >/dev/null 2>&1; then
  imports=$(i686-w64-mingw32-objdump -p "$dll" | sed -n 's/^\s*DLL Name: //p' | sort -u | tr '\n' ' ')
  if [ "$imports" != "KERNEL32.dll msvcrt.dll " ]; then
    echo "dist: nivora.dll imports $imports- expected only KERNEL32.dll and msvcrt.dll" >&2
    exit 1
  fi
fi

stage=$(mktemp -d "${TMPDIR:-/tmp}/nivora-dist-XXXXXX")
trap 'rm -rf "$stage"' EXIT
bundle=$stage/$name
mkdir -p "$bundle"
cp "$dll" "$host" "$bundle/"
for text in nivora.ini README.txt; do
  sed -e "s/@VERSION@/$version/" -e 's/\r*$/\r/' "$here/$text" >"$bundle/$text"
done

mkdir -p "$out"
zip=$(cd "$out" && pwd)/$name.zip
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip "$name")
echo "dist: wrote $zip"
(cd "$stage" && cmake -E tar tf "$zip")
