#!/usr/bin/env bash
# README: floods a pty line with text into telvaro and into picocom, each in tmux at 80 x 25, and prints throughput until the last line is on screen, CPU per MiB and idle CPU side by side. Usage: bench/flood.sh [MiB] [rate bytes/s, 0 = as fast as the line takes it]
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mib="${1:-4}"
rate="${2:-0}"
bytes=$((mib * 1048576))
idle_seconds=10
limit_seconds=600

need() { command -v "$1" >/dev/null 2>&1; }
missing=()
for tool in tmux picocom cmake g++; do need "$tool" || missing+=("$tool"); done
if ((${#missing[@]})); then
  sudo_cmd=""; [[ $(id -u) -ne 0 ]] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq && $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build="$repo/build-bench"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTELVARO_TESTS=OFF >/dev/null 2>&1
cmake --build "$build" -j"$(nproc)" --target telvaro flood_writer >/dev/null 2>&1 || { echo "build failed" >&2; exit 1; }

work="$(mktemp -d /tmp/telvaro-bench-XXXXXX)"
socket="telvaro-bench-$$"
writer_pid=""
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  [[ -n "$writer_pid" ]] && kill "$writer_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export LC_ALL=C.UTF-8
tmx() { tmux -L "$socket" -f /dev/null "$@"; }
ticks_per_second="$(getconf CLK_TCK)"
# utime + stime of a process, in seconds.
cpu_of() { awk -v hz="$ticks_per_second" '{ sub(/^.*\) /, ""); printf "%.3f", ($12 + $13) / hz }' "/proc/$1/stat"; }
now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.3f\", $* }"; }
wait_for_screen() {  # text, seconds
  local deadline=$((SECONDS + $2))
  until tmx capture-pane -p | grep -qF -- "$1"; do
    ((SECONDS < deadline)) || { echo "timed out waiting for: $1" >&2; tmx capture-pane -p >&2; exit 1; }
    sleep 0.05
  done
}

# One run: $1 name, $2 directory; the writer must be running; $3... the command.
# Sets result_mbps, result_cpu_per_mib, result_idle_percent, result_overflow.
measure() {
  local name="$1" dir="$2" marker="$3"; shift 3
  tmx new-session -d -x 80 -y 25 -c "$dir" -e LC_ALL=C.UTF-8 "$@"
  tmx set-option -g window-size manual
  local pid; pid="$(tmx display -p '#{pane_pid}')"
  local server; server="$(tmx display -p '#{pid}')"
  if [[ "$name" == telvaro ]]; then
    wait_for_screen "Hit any key to continue" 20
    tmx send-keys Space
    wait_for_screen "===Proceed ..." 20
  else
    sleep 1
  fi
  local cpu0 server0 overflow_seen=0; cpu0="$(cpu_of "$pid")"; server0="$(cpu_of "$server")"
  touch "$dir/start"
  local deadline=$((SECONDS + limit_seconds)) screen
  while :; do
    screen="$(tmx capture-pane -p)"
    grep -qF "<<OVERFLOW>>" <<<"$screen" && overflow_seen=1
    grep -qF -- "$marker" <<<"$screen" && break
    ((SECONDS < deadline)) || { echo "$name: the end marker never showed" >&2; exit 1; }
    sleep 0.02
  done
  local t1; t1="$(now)"
  local cpu1 server1; cpu1="$(cpu_of "$pid")"; server1="$(cpu_of "$server")"
  until [[ -s "$dir/report.txt" ]]; do sleep 0.05; done
  local t0; t0="$(sed -n 's/^start=//p' "$dir/report.txt")"
  sleep 1
  local idle0; idle0="$(cpu_of "$pid")"
  sleep "$idle_seconds"
  local idle1; idle1="$(cpu_of "$pid")"
  # The last full rows must be consecutive numbered lines, as sent.
  local gaps; gaps="$(tmx capture-pane -p | awk '/^[0-9]{8} / { n = $1 + 0; if (seen && n != last + 1) g++; last = n; seen = 1 } END { print g + 0 }')"
  result_mbps="$(calc "$bytes / 1048576 / ($t1 - $t0)")"
  result_cpu_per_mib="$(calc "($cpu1 - $cpu0) / ($bytes / 1048576)")"
  result_server_per_mib="$(calc "($server1 - $server0) / ($bytes / 1048576)")"
  result_idle_percent="$(calc "100 * ($idle1 - $idle0) / $idle_seconds")"
  result_overflow="$(sed -n 's/^overflow=//p' "$dir/report.txt")/$overflow_seen/$gaps"
  result_xoff="$(sed -n 's/^xoff=//p' "$dir/report.txt")"
  tmx kill-server 2>/dev/null || true
}

start_writer() {  # directory, link
  rm -f "$1/start" "$1/report.txt"
  "$build/flood_writer" "$2" "$bytes" "$marker" "$1/start" "$1/report.txt" "$rate" 40 >"$1/slave.txt" &
  writer_pid=$!
  until [[ -s "$1/slave.txt" ]]; do sleep 0.05; done
}

marker="END-OF-FLOOD-$$-$RANDOM"

# telvaro, its COM1: bound to the pty.
mkdir -p "$work/telvaro/dosdevices"
start_writer "$work/telvaro" "$work/telvaro/dosdevices/com1"
measure telvaro "$work/telvaro" "$marker" "exec $build/telvaro"
kill "$writer_pid" 2>/dev/null || true; wait "$writer_pid" 2>/dev/null || true
t_mbps=$result_mbps t_cpu=$result_cpu_per_mib t_srv=$result_server_per_mib t_idle=$result_idle_percent
t_over=$result_overflow t_xoff=$result_xoff

# picocom on the same kind of pty, with XON/XOFF flow control.
mkdir -p "$work/picocom"
start_writer "$work/picocom" "-"
slave="$(head -n1 "$work/picocom/slave.txt")"
measure picocom "$work/picocom" "$marker" "exec picocom -q -b 115200 -f x $slave"
kill "$writer_pid" 2>/dev/null || true; wait "$writer_pid" 2>/dev/null || true
p_mbps=$result_mbps p_cpu=$result_cpu_per_mib p_srv=$result_server_per_mib p_idle=$result_idle_percent
p_over=$result_overflow p_xoff=$result_xoff

printf '\nflood of %s MiB (%s bytes) of numbered 72-column lines, rate limit %s bytes/s (0: none)\n\n' \
  "$mib" "$bytes" "$rate"
printf '%-44s %14s %14s\n' "" telvaro picocom
printf '%-44s %14s %14s\n' "MiB/s until the last line is on screen" "$t_mbps" "$p_mbps"
printf '%-44s %14s %14s\n' "program CPU seconds per MiB" "$t_cpu" "$p_cpu"
printf '%-44s %14s %14s\n' "tmux server CPU seconds per MiB" "$t_srv" "$p_srv"
printf '%-44s %14s %14s\n' "program idle CPU % over ${idle_seconds} s" "$t_idle" "$p_idle"
printf '%-44s %14s %14s\n' "XOFFs received by the writer" "$t_xoff" "$p_xoff"
printf '%-44s %14s %14s\n' "overflow XOFFs / <<OVERFLOW>> seen / gaps" "$t_over" "$p_over"
