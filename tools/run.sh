#!/usr/bin/env bash
# Builds the launcher and runs it with one of the example settings beside the program file:
#   bash tools/run.sh           text buttons (examples/tastrum.cfg)
#   bash tools/run.sh bilder    picture buttons (examples/bilder/)
# Without an X display it runs on a private virtual display for a few seconds and saves a
# screenshot. Run as root, it installs the Debian packages that are missing and gives the build
# folder to the owner of this folder, whose own build (README, "Install") then reuses it.
set -euo pipefail
cd "$(dirname "$0")/.."

example=${1:-text}
case "$example" in
  text) example_dir=examples ;;
  bilder) example_dir=examples/bilder ;;
  *)
    echo "usage: bash tools/run.sh [text|bilder]" >&2
    exit 2
    ;;
esac

packages=(g++ cmake pkg-config libgtk-3-dev libgtk-layer-shell-dev)
[ -n "${DISPLAY:-}" ] || packages+=(xvfb openbox x11-utils imagemagick)
# Only what is missing is installed: the second run, or one without a network, needs no apt-get.
missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f '${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "These packages are missing: ${missing[*]}" >&2
    echo "Install them as root (apt-get install ${missing[*]}), or run this script as root." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Run as root in somebody else's folder, the build belongs to that person afterwards, so that
# they can build and install from it for themselves.
owner=$(stat -c %u:%g .)
give_back() {
  if [ "$(id -u)" -eq 0 ] && [ "$owner" != "0:0" ] && [ -d build ]; then
    chown -R "$owner" build
  fi
}
trap give_back EXIT

if [ -e build/CMakeCache.txt ] && [ ! -w build/CMakeCache.txt ]; then
  echo "build/ belongs to $(stat -c %U build/CMakeCache.txt) from an earlier run; as root run:" >&2
  echo "  chown -R $(id -un): $PWD/build" >&2
  exit 1
fi
# The same build as the README's "Install": an install after this reuses it.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTASTRUM_TESTS=OFF
cmake --build build -j "$(nproc)"
# The program reads tastrum.cfg and the picture folder beside its own file.
cp "$example_dir/tastrum.cfg" build/tastrum.cfg
rm -rf build/Bilder
if [ -d "$example_dir/Bilder" ]; then cp -r "$example_dir/Bilder" build/Bilder; fi

if [ -n "${DISPLAY:-}" ]; then
  give_back
  exec build/tastrum
fi

# The private display's own messages (the X server's, the window manager's) go to a log.
log="$PWD/build/run-display.log"
: >"$log"
work=$(mktemp -d)
pids=()
cleanup() {
  # The last started first, each waited for, so that nothing loses its X server while it runs.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
  give_back
}
trap cleanup EXIT

# -displayfd picks a free display number and tells it through the pipe.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>>"$log" &
pids+=($!)
read -r number <"$work/display"
export DISPLAY=":$number"
openbox --sm-disable >>"$log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
sleep 0.5  # openbox may lose windows mapped in its first moments

build/tastrum &
pids+=($!)
for _ in $(seq 100); do
  xwininfo -root -tree 2>/dev/null | grep -q '"Tastrum' && break
  sleep 0.1
done
sleep 3
screenshot="$PWD/build/screenshot.png"
import -window root "$screenshot"
echo "Tastrum ran on the virtual display $DISPLAY; screenshot: $screenshot"
