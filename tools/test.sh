#!/usr/bin/env bash
# Installs what the tests need, builds with warnings as errors, checks the formatting and runs
# every test: the core tests, the end-to-end tests on private X servers, the install and the
# Debian package (built with cpack, checked with lintian and hardening-check, installed with
# dpkg, purged again; only as root), and the user documentation; then the core and end-to-end
# tests again on the program built with AddressSanitizer and UndefinedBehaviorSanitizer; then
# each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

# The whole command must stay within 12 minutes on two cores: each step says when it ended.
step() { echo "== $1 done after ${SECONDS} s"; }

export DEBIAN_FRONTEND=noninteractive
# One LLVM version for the formatting check, the fuzzers and their sanitizer runtime.
llvm=14
apt-get update
apt-get install -y --no-install-recommends \
  g++ cmake pkg-config libgtk-3-dev libgtk-layer-shell-dev libwayland-bin libgtest-dev python3 \
  xvfb xdotool wmctrl x11-utils imagemagick \
  openbox xfwm4 metacity mutter fluxbox icewm i3-wm \
  xwayland kwin-wayland kwin-style-breeze sway grim weston dbus \
  python3-pyatspi at-spi2-core \
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils \
  dpkg-dev file groff-base desktop-file-utils procps lintian devscripts \
  python3-gi gir1.2-gdkpixbuf-2.0 librsvg2-common \
  "clang-$llvm" "libclang-rt-$llvm-dev" "clang-format-$llvm" valgrind gettext locales
# The check's German report is tested under this locale.
sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
locale-gen
step "Packages"

# Fails on any place that differs from .clang-format, and when clang-format cannot run.
find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z |
  xargs -0 "clang-format-$llvm" --dry-run --Werror

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTASTRUM_TESTS=ON -DTASTRUM_WERROR=ON
cmake --build build -j "$(nproc)"
step "Build"

# The end-to-end tests spend much of their time waiting for windows, which leaves part of a core
# free: the sanitized build runs beside them at the lowest priority, in a process group of its
# own that ends with this script. That takes about 40 seconds off the test command's time.
trap 'for group in $(jobs -p); do kill -- "-$group" 2>/dev/null || true; done' EXIT
sanitized_log=$PWD/build/sanitized-build.log
set -m
(
  nice -n 19 bash -c '
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTASTRUM_TESTS=ON \
      -DTASTRUM_WERROR=ON -DTASTRUM_SANITIZE=ON &&
    cmake --build build-asan -j "$(nproc)"' >"$sanitized_log" 2>&1
) &
sanitized_build=$!
set +m

# One scenario also runs under valgrind's memcheck (test_valgrind.py, about 10 seconds). The
# end-to-end tests spend much of their time waiting for windows: three at a time on two cores.
TASTRUM_VALGRIND=1 ctest --test-dir build --output-on-failure -j 3 </dev/null
step "Tests"

# The same tests on the sanitized program: memory errors, leaks of ours and undefined behaviour
# fail them.
status=0
wait "$sanitized_build" || status=$?
cat "$sanitized_log"
[ "$status" = 0 ]
step "Sanitized build"
ctest --test-dir build-asan --output-on-failure -j 3 </dev/null
step "Sanitized tests"

# Each target for 10 seconds, from its seeds: what the test command's 12 minutes leave. Longer
# by hand.
CXX="clang++-$llvm" bash fuzz/run.sh 10
step "Fuzzing"
