#!/usr/bin/env bash
# README: measures telvaro beside picocom on the same kind of pty line, each in tmux at 80 x 25, with the runs of the two interleaved: floods in 4 KiB and in 64-byte writes, a paced stream of 8-byte writes, ten writes a second (each after quiet), idle wake-ups and CPU, resident memory. Prints one table with the ratio column. Usage: bench/flood.sh [flood MiB, default 5] [paced seconds, default 20] [paced bytes/s, default 1920]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
mib="${1:-5}"
paced_seconds="${2:-20}"
paced_rate="${3:-1920}"
flood_bytes=$((mib * 1048576))
paced_bytes=$((paced_rate * paced_seconds))
idle_seconds=10

bench_setup telvaro flood_writer pane_probe
programs=(telvaro picocom)
declare -A pane_pid
cleanup_extra() {
  for p in "${programs[@]}"; do
    [[ -n "${writer_pid[$p]:-}" ]] && kill "${writer_pid[$p]}" 2>/dev/null || true
  done
}

start_program() {  # name
  local p="$1" dir="$work/$1"
  start_writer "$p" "$([[ "$p" == telvaro ]] && echo com1 || echo -)"
  local command="exec $build/telvaro"
  [[ "$p" == picocom ]] && command="exec picocom -q -b 115200 -f x $(head -n1 "$dir/slave.txt")"
  tmx new-session -d -s "$p" -x 80 -y 25 -c "$dir" -e LC_ALL=C.UTF-8 "$command"
  pane_pid[$p]="$(tmx display -p -t "$p" '#{pane_pid}')"
}

declare -A figure

measure_idle() {  # name
  local p="$1" pid="${pane_pid[$1]}"
  figure[$p,rss]="$(memory_kb "$pid" VmRSS)"
  local cpu0 wake0; cpu0="$(cpu_ns "$pid")"; wake0="$(wakeups "$pid")"
  sleep "$idle_seconds"
  figure[$p,idle_wakeups]="$(calc "($(wakeups "$pid") - $wake0) / $idle_seconds")"
  figure[$p,idle_cpu_ms]="$(calc "($(cpu_ns "$pid") - $cpu0) / 1e6")"
}

# One flood through the writer: $1 name, $2 bytes, $3 write size, $4 rate, $5 tag. Sets the
# figures tag_mbps, tag_cpu, tag_calls, tag_wakeups, tag_hostbytes, tag_lag95, tag_xoff.
flood() {
  local p="$1" bytes="$2" chunk="$3" rate="$4" tag="$5" dir="$work/$1" pid="${pane_pid[$1]}"
  local marker="END-$tag-$$-$RANDOM"
  rm -f "$dir/report.txt" "$dir/lag.txt" "$dir/probe.txt"
  tmx pipe-pane -O -t "$p" "exec $build/pane_probe $dir/probe.txt"
  sleep 0.2
  local cpu0 calls0 wake0; cpu0="$(cpu_ns "$pid")"; calls0="$(syscalls "$pid")"; wake0="$(wakeups "$pid")"
  echo "run $bytes $chunk $rate $marker $dir/report.txt $dir/lag.txt" >"$dir/control"
  wait_for_marker "$p" "$marker"
  local t1="$EPOCHREALTIME"
  local cpu1 calls1 wake1; cpu1="$(cpu_ns "$pid")"; calls1="$(syscalls "$pid")"; wake1="$(wakeups "$pid")"
  wait_for_file "$dir/report.txt"
  sleep 0.3
  tmx pipe-pane -t "$p"
  wait_for_file "$dir/probe.txt"
  local t0 sent seconds; t0="$(report_value "$dir/report.txt" start_real)"; sent="$(report_value "$dir/report.txt" bytes)"
  seconds="$(calc "$t1 - $t0")"
  figure[$p,${tag}_mbps]="$(calc "$sent / 1048576 / $seconds")"
  figure[$p,${tag}_cpu]="$(calc "($cpu1 - $cpu0) / 1e9 / ($sent / 1048576)")"
  figure[$p,${tag}_calls]="$(calc "($calls1 - $calls0) / $seconds")"
  figure[$p,${tag}_wakeups]="$(calc "($wake1 - $wake0) / $seconds")"
  figure[$p,${tag}_hostbytes]="$(calc "$(report_value "$dir/probe.txt" bytes) / $sent")"
  figure[$p,${tag}_xoff]="$(report_value "$dir/report.txt" xoff)/$(report_value "$dir/report.txt" overflow)"
  # Lag: for each line, from the moment its number was written to its first showing.
  figure[$p,${tag}_lag95]="$(awk 'FNR == NR { written[$1] = $2; next }
      NF == 2 && ($1 in written) { printf "%.3f\n", ($2 - written[$1]) * 1000 }' \
      "$dir/lag.txt" "$dir/probe.txt" | sort -n |
      awk '{ lag[++n] = $1 } END { if (n == 0) { print "n/a"; exit }
            i = int(0.95 * n); if (i < 1) i = 1; printf "%.1f", lag[i] }')"
}

for p in "${programs[@]}"; do start_program "$p"; done
# Only once every session exists: tmux 3.3a fails new sessions after this option.
tmx set-option -g window-size manual
enter_terminal telvaro
for p in "${programs[@]}"; do measure_idle "$p"; done
for p in "${programs[@]}"; do flood "$p" "$paced_bytes" 8 "$paced_rate" paced; done
# Ten writes a second: each comes after a quiet frame, as a typed key's echo does.
for p in "${programs[@]}"; do flood "$p" $((74 * 10 * 5)) 74 740 sparse; done
for p in "${programs[@]}"; do flood "$p" "$flood_bytes" 64 0 small; done
for p in "${programs[@]}"; do flood "$p" "$flood_bytes" 4096 0 large; done
for p in "${programs[@]}"; do
  figure[$p,rss_after]="$(memory_kb "${pane_pid[$p]}" VmRSS)"
  figure[$p,hwm]="$(memory_kb "${pane_pid[$p]}" VmHWM)"
  echo quit >"$work/$p/control"
done

row() {  # label, key, goal
  local t="${figure[telvaro,$2]}" c="${figure[picocom,$2]}" ratio="-"
  if [[ "$t" =~ ^[0-9.]+$ && "$c" =~ ^[0-9.]+$ ]] && awk "BEGIN { exit !($c > 0) }"; then
    ratio="$(calc "$t / $c")"
  fi
  printf '| %-52s | %10s | %10s | %7s | %-20s |\n' "$1" "$c" "$t" "$ratio" "$3"
}
printf '\nfloods of %s MiB of numbered 72-column lines; paced: %s B/s in 8-byte writes for %s s\n\n' \
  "$mib" "$paced_rate" "$paced_seconds"
printf '| %-52s | %10s | %10s | %7s | %-20s |\n' figure picocom telvaro ratio goal
printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..54})" "$(printf -- '-%.0s' {1..12})" \
  "$(printf -- '-%.0s' {1..12})" "$(printf -- '-%.0s' {1..9})" "$(printf -- '-%.0s' {1..22})"
row "flood, 4 KiB writes: MiB/s until the last line shows" large_mbps ">= 2x picocom"
row "flood, 64-byte writes: CPU s per MiB" small_cpu "<= 0.8x picocom"
row "paced: CPU s per MiB" paced_cpu "<= 1.0x picocom"
row "paced: read+write system calls per second" paced_calls "<= picocom"
row "paced: wake-ups per second" paced_wakeups "below picocom"
row "paced: host terminal bytes per input byte" paced_hostbytes "<= 1.1"
row "paced: lag from write to screen, p95, ms" paced_lag95 "<= 15"
row "10 writes a second: lag write to screen, p95, ms" sparse_lag95 "<= 2"
row "idle ${idle_seconds} s: wake-ups per second" idle_wakeups "0"
row "idle ${idle_seconds} s: CPU ms" idle_cpu_ms "< 1"
row "resident memory in terminal mode, kB" rss "<= 4096"
row "resident memory after the floods, kB" rss_after "flat"
row "peak resident memory, kB" hwm "<= 4096"
row "flood, 4 KiB writes: CPU s per MiB" large_cpu ""
row "flood, 64-byte writes: MiB/s" small_mbps ""
row "flood, 4 KiB writes: host bytes per input byte" large_hostbytes ""
row "XOFFs / overflow XOFFs seen by the writer (4 KiB flood)" large_xoff ""
