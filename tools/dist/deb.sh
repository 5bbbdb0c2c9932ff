#!/usr/bin/env bash
# ./run deb [--out DIR]: the Debian package DIR/nivora_VERSION_ARCH.deb (DIR
# is dist/ by default) of what `cmake --install` puts under /usr and /etc:
# the native library, the speech-dispatcher module sd_nivora with its
# commented nivora.conf (a conffile: dpkg keeps the user's port), nivora-host,
# the emulator, the man pages and the sample settings. Built for Linux alone,
# without Wine or MinGW, in build/deb (NIVORA_DEB_BUILD_DIR).
#
#   sudo apt install ./dist/nivora_1.0_amd64.deb     install, with what it needs
#   sudo dpkg -r nivora                               remove (keeps nivora.conf)
#   sudo dpkg -P nivora                               remove everything
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${NIVORA_DEB_BUILD_DIR:-$root/build/deb}
out=$root/dist

while [ $# -gt 0 ]; do
  case $1 in
    --out) out=${2:?--out needs a directory}; shift 2 ;;
    -h|--help) sed -n '2,11p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "deb: unknown argument $1" >&2; exit 2 ;;
  esac
done

cmake -S "$root" -B "$build" -DNIVORA_TESTS=OFF -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; exit 1; }
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >"$build.build.log" 2>&1 ||
  { tail -n 40 "$build.build.log" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[ -n "$version" ] || { echo "deb: no project version in $build/CMakeCache.txt" >&2; exit 1; }

stage=$(mktemp -d "${TMPDIR:-/tmp}/nivora-deb-XXXXXX")
trap 'rm -rf "$stage"' EXIT
package=$stage/nivora
DESTDIR=$package cmake --install "$build" >"$stage/install.log"
# Debian keeps man pages compressed.
gzip -9n "$package"/usr/share/man/man*/*

# What the programs and the library link against, as Debian names it.
mkdir -p "$stage/debian"
printf 'Source: nivora\n\nPackage: nivora\nArchitecture: any\n' >"$stage/debian/control"
mapfile -t elves < <(find "$package" -type f \( -perm -u+x -o -name '*.so' \) | sort)
depends=$(cd "$stage" && dpkg-shlibdeps -O "${elves[@]}" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')

mkdir -p "$package/DEBIAN"
printf '%s\n' /etc/speech-dispatcher/modules/nivora.conf >"$package/DEBIAN/conffiles"
cat >"$package/DEBIAN/control" <<EOF
Package: nivora
Version: $version
Architecture: $arch
Maintainer: nivora developers <nivora@example.invalid>
Section: sound
Priority: optional
Installed-Size: $(du -sk --exclude=DEBIAN "$package" | cut -f1)
Depends: $depends
Recommends: speech-dispatcher (>= 0.11)
Description: driver for the Nivora-Tone speech synthesizer on a serial port
 The driver library; sd_nivora, the speech-dispatcher output module through
 which Orca and every program that speaks through speech-dispatcher speaks
 on the synthesizer; nivora-host, which finds the port the synthesizer is
 on and tries it; and nivora-emulator, an emulated synthesizer.
 .
 After installing, set NivoraPort in /etc/speech-dispatcher/modules/nivora.conf
 (nivora-host find --probe names the port) and reload speech-dispatcher.
EOF

mkdir -p "$out"
deb=$(cd "$out" && pwd)/nivora_${version}_${arch}.deb
dpkg-deb --root-owner-group --build "$package" "$deb" >/dev/null
echo "deb: wrote $deb"
dpkg-deb --contents "$deb" | awk '{print $6}'
