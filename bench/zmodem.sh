#!/usr/bin/env bash
# README: ZMODEM beside lrzsz on the same random data: lrzsz's sz -> rz (socket to socket
# and on telvaro's path through a pty), sz -> telvaro and telvaro -> rz, first through the
# line proxy as fast as it goes (20 MiB), then paced at 11520 B/s (115200 baud); prints the
# data-phase bytes per second, the ratio to lrzsz's pair on the same path and socket to
# socket, each side's CPU seconds per MiB and the share of the paced line's rate.
# Usage: bench/zmodem.sh [MiB unpaced] [KiB paced] [rate B/s] [runs]
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$repo/scripts/common.sh"
install_missing cmake g++ make libncurses-dev libgtest-dev lrzsz

build="$repo/build-bench-zmodem"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTELVARO_TESTS=ON >/dev/null
cmake --build "$build" -j8 --target zmodem_bench line_proxy >/dev/null
exec "$build/zmodem_bench" "${1:-20}" "${2:-512}" "${3:-11520}" "${4:-3}"
