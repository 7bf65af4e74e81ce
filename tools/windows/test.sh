#!/usr/bin/env bash
# Cross-builds the Windows side (every library and test that needs no window
# shell) and runs its tests under wine, in a wine prefix of this run's own
# that is removed afterwards.
#   bash tools/windows/test.sh [linux-build-folder]
# The Linux build folder (default: build) provides the build-time tools.
set -euo pipefail
cd "$(dirname "$0")/../.."
host_build=$(cd "${1:-build}" && pwd)
jobs=${QEL_JOBS:-$(nproc)}

started=$SECONDS
prefix=$(bash tools/windows/build-deps.sh | tail -n 1)
echo "windows: libsodium and brotli ready in $((SECONDS - started)) s ($prefix)"

started=$SECONDS
cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Debug \
      -DQEL_WINDOWS_DEPS="$prefix" -DQEL_HOST_BUILD_DIR="$host_build" >/dev/null
cmake --build build-windows -j "$jobs"
echo "windows: cross-built in $((SECONDS - started)) s"

# A fresh prefix for this run; the server is started once and kept warm, so
# that each test program does not wait for wine to come up again.
wine_home=$(mktemp -d)
export WINEPREFIX="$wine_home/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# No desktop: nothing opens on the developer's screen, and the tests see what
# wine does without one (no notification area, for one).
unset DISPLAY WAYLAND_DISPLAY
end_wine() {
  wineserver -k 2>/dev/null || true
  # Wine's service processes may outlive their server: those of this prefix
  # are ended by their ids.
  local pid
  for pid in $(grep -lzx "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3); do
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$wine_home"
}
trap end_wine EXIT

started=$SECONDS
setsid wineserver -p </dev/null >/dev/null 2>&1 &
wine cmd /c exit >/dev/null 2>&1
echo "windows: wine prefix ready in $((SECONDS - started)) s"

started=$SECONDS
ctest --test-dir build-windows --output-on-failure
echo "windows: tests ran in $((SECONDS - started)) s"
