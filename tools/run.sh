#!/usr/bin/env bash
# Builds the launcher and runs it with one of the example settings beside the program file:
#   bash tools/run.sh           text buttons (examples/tastrum.cfg)
#   bash tools/run.sh bilder    picture buttons (examples/bilder/)
# Without an X display it runs on a private virtual display for a few seconds and saves a
# screenshot.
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

export DEBIAN_FRONTEND=noninteractive
packages=(g++ cmake pkg-config libgtk-3-dev libgtk-layer-shell-dev)
[ -n "${DISPLAY:-}" ] || packages+=(xvfb openbox x11-utils imagemagick)
apt-get update
apt-get install -y --no-install-recommends "${packages[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTASTRUM_TESTS=OFF
cmake --build build -j "$(nproc)"
# The program reads tastrum.cfg and the picture folder beside its own file.
cp "$example_dir/tastrum.cfg" build/tastrum.cfg
rm -rf build/Bilder
if [ -d "$example_dir/Bilder" ]; then cp -r "$example_dir/Bilder" build/Bilder; fi

if [ -n "${DISPLAY:-}" ]; then
  exec build/tastrum
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd picks a free display number and tells it through the pipe.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" &
pids+=($!)
read -r number <"$work/display"
export DISPLAY=":$number"
openbox --sm-disable &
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
