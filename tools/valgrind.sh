#!/usr/bin/env bash
# Runs one end-to-end scenario of the launcher under valgrind's memcheck (start, clicks, output
# box, error dialog, about message, close): fails on any invalid read or write and on a definite
# leak allocated by our code. Takes a minute or two. Keeps valgrind's report in
# build/memcheck.xml.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTASTRUM_TESTS=ON >/dev/null
cmake --build build -j "$(nproc)" --target tastrum
TASTRUM_VALGRIND=1 TASTRUM_VALGRIND_XML="$PWD/build/memcheck.xml" \
  ctest --test-dir build -R '^e2e_test_valgrind$' --output-on-failure -V </dev/null
