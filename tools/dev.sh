#!/usr/bin/env bash
# Sets a Debian 12 machine up for Quelvane, builds it and runs it or its tests.
#   bash tools/dev.sh app    install what is missing, build, start the application
#   bash tools/dev.sh test   install what is missing, build with sanitizers, run every test
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
case "$mode" in app|test) ;; *) echo "usage: $0 app|test" >&2; exit 2 ;; esac

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

build_packages=(build-essential cmake pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libcups2-dev libpoppler-glib-dev
  libcairo2-dev nlohmann-json3-dev libbrotli-dev libsodium-dev libx11-dev libayatana-appindicator3-dev
  librsvg2-bin xvfb xauth
  fonts-thai-tlwg fonts-noto-color-emoji)
test_packages=(libgtest-dev googletest cups-daemon cups-client poppler-utils minisign chromium clang iproute2
  dbus-daemon libglib2.0-bin x11-utils)
# The Windows side is cross-built with mingw-w64 and its tests run under
# wine; libsodium and brotli are built for it from Debian's source packages.
windows_test_packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine autoconf automake libtool dpkg-dev)
# The scheduler's backends (socket:// queues in the printing tests) without
# the drivers and daemons that the full package recommends.
lean_test_packages=(cups)

packages=("${build_packages[@]}")
[ "$mode" = test ] && packages+=("${test_packages[@]}" "${windows_test_packages[@]}")
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
lean_missing=()
if [ "$mode" = test ]; then
  for p in "${lean_test_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || lean_missing+=("$p")
  done
fi
if [ "${#missing[@]}" -gt 0 ] || [ "${#lean_missing[@]}" -gt 0 ]; then
  as_root apt-get update
fi
if [ "${#missing[@]}" -gt 0 ]; then
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
if [ "${#lean_missing[@]}" -gt 0 ]; then
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${lean_missing[@]}"
fi

# Front-end packages exactly as the lock file pins them.
npm ci --no-audit --no-fund --loglevel=error

jobs=$(nproc)
# The release program and the sanitizer build keep folders of their own, so
# running one after the other rebuilds only what changed.
if [ "$mode" = app ]; then
  cmake -S . -B build-release -DQEL_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build-release -j "$jobs" --target quelvane
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then exec build-release/quelvane; fi
  exec xvfb-run -a build-release/quelvane
fi

started=$SECONDS
cmake -S . -B build -DQEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build -j "$jobs"
echo "linux: built in $((SECONDS - started)) s"
started=$SECONDS
unset PRINTER LPDEST
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir build --output-on-failure -j "$jobs"
echo "linux: tests ran in $((SECONDS - started)) s"

# The Windows side, cross-built and tested under wine (build-windows/).
QEL_JOBS=$jobs bash tools/windows/test.sh build
