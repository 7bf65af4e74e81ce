#!/usr/bin/env bash
# Builds libsodium and brotli for 64-bit Windows from Debian's own source
# packages into a prefix that later runs reuse (Debian has no mingw build of
# either). Prints nothing but the prefix on its last line.
#   bash tools/windows/build-deps.sh [prefix]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
prefix=${1:-${QEL_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/quelvane/mingw64-deps}}
triple=x86_64-w64-mingw32
jobs=${QEL_JOBS:-$(nproc)}
# What the prefix holds; a prefix without this stamp (or with another one) is
# built again from scratch.
stamp="libsodium+brotli bookworm toolchain=$(sha256sum "$here/cmake/mingw-w64-x86_64.cmake" | cut -c1-16)"

if [ -f "$prefix/.complete" ] && [ "$(cat "$prefix/.complete")" = "$stamp" ] &&
   [ -f "$prefix/lib/libsodium.a" ] && [ -f "$prefix/lib/libbrotlidec.a" ]; then
  echo "$prefix"
  exit 0
fi

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# apt-get source needs a deb-src line for the suite the machine runs.
if ! apt-get source --print-uris libsodium >/dev/null 2>&1; then
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  as_root tee /etc/apt/sources.list.d/quelvane-deb-src.sources >/dev/null <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  as_root apt-get -o DPkg::Lock::Timeout=900 update
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix"
cd "$work"
apt-get source --download-only libsodium brotli >/dev/null
for dsc in ./*.dsc; do dpkg-source --no-check -x "$dsc" >/dev/null; done

# libsodium: its own autotools build, static only.
(
  cd libsodium-*/
  ./autogen.sh -s >/dev/null
  ./configure --host=$triple --prefix="$prefix" --disable-shared --enable-static --disable-dependency-tracking >/dev/null
  make -j"$jobs" >/dev/null
  make install >/dev/null
)

# brotli: CMake with the project's toolchain file. Its static libraries are
# named libbrotli*-static.a while its .pc files name the import libraries, so
# the static ones take the plain names that the .pc files give.
(
  cd brotli-*/
  cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBROTLI_DISABLE_TESTS=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build build -j"$jobs" >/dev/null
  cmake --install build >/dev/null
  for lib in brotlicommon brotlidec brotlienc; do
    cp "$prefix/lib/lib$lib-static.a" "$prefix/lib/lib$lib.a"
  done
  rm -f "$prefix"/lib/*.dll.a "$prefix"/bin/*.dll
)

echo "$stamp" > "$prefix/.complete"
echo "$prefix"
