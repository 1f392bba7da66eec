#!/usr/bin/env bash
# README: the XMODEM family beside lrzsz on the same data (random bytes): for each variant
# lrzsz's own pair socket to socket and on telvaro's path through a pty, lrzsz's sender ->
# telvaro and telvaro -> lrzsz's receiver, first through
# the line proxy as fast as it goes, then paced at a line rate; prints the data-phase bytes
# per second, the ratio to lrzsz's pair and the share of the line's limit.
# Usage: bench/xmodem.sh [MiB unpaced] [KiB paced] [rate B/s] [runs] [variants, e.g. XCKY]
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$repo/scripts/common.sh"
install_missing cmake g++ make libncurses-dev libgtest-dev lrzsz

build="$repo/build-bench-xmodem"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTELVARO_TESTS=ON >/dev/null
cmake --build "$build" -j8 --target xmodem_bench line_proxy >/dev/null
exec "$build/xmodem_bench" "${1:-1}" "${2:-64}" "${3:-1920}" "${4:-5}" "${5:-XCKY}"
