#!/usr/bin/env bash
# README: measures telvaro beside picocom on the same kind of pty line, each in tmux at 80 x 25, with the runs of the two interleaved: floods in 4 KiB and in 64-byte writes, a paced stream of 8-byte writes, ten writes a second (each after quiet), idle wake-ups and CPU, resident memory. Prints one table with the ratio column. Usage: bench/flood.sh [flood MiB, default 5] [paced seconds, default 20] [paced bytes/s, default 1920]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# bench/flood.sh views [MiB, default 5] [log MiB, default 5]: the bench views beside the
# plain terminal. Three copies of telvaro (plain, --timestamps, --hex) each take the same
# flood in 4 KiB writes as fast as it goes: MiB/s until its end shows, CPU s per MiB, the
# ratio to the plain one (goal >= 0.8) and whether anything was lost (the writer's overflow
# XOFFs; for the hex view its last row, whose offset counts every byte). Then telvaro --log
# and picocom --logfile each take a flood paced at 300000 bytes/s (a 3 Mbaud 8N1 line): the
# rate reached and the bytes each log lost against what was sent.
views_bench() {
  local mib="${1:-5}" log_mib="${2:-5}"
  local bytes=$((mib * 1048576)) log_bytes=$((log_mib * 1048576)) line_rate=300000
  bench_setup telvaro flood_writer
  local sessions=(plain stamps hex log picolog)
  declare -gA figure pane_pid
  cleanup_extra() {
    for p in "${sessions[@]}"; do
      [[ -n "${writer_pid[$p]:-}" ]] && kill "${writer_pid[$p]}" 2>/dev/null || true
    done
  }
  declare -A options=([plain]="" [stamps]="--timestamps" [hex]="--hex" [log]="--log log.bin")
  for p in plain stamps hex log; do
    start_writer "$p" com1
    tmx new-session -d -s "$p" -x 80 -y 25 -c "$work/$p" -e LC_ALL=C.UTF-8 \
      "exec $build/telvaro ${options[$p]}"
    pane_pid[$p]="$(tmx display -p -t "$p" '#{pane_pid}')"
  done
  start_writer picolog -
  tmx new-session -d -s picolog -x 80 -y 25 -c "$work/picolog" -e LC_ALL=C.UTF-8 \
    "exec picocom -q -l -b 115200 -f x --logfile $work/picolog/log.txt $(head -n1 "$work/picolog/slave.txt")"
  pane_pid[picolog]="$(tmx display -p -t picolog '#{pane_pid}')"
  tmx set-option -g window-size manual
  for p in plain stamps hex log; do enter_terminal "$p"; done

  # One flood: session, bytes, rate (0: as fast as it goes). Sets name_mbps, name_cpu,
  # name_overflow, name_done; leaves the marker in $marker.
  view_flood() {
    local p="$1" n="$2" rate="$3" dir="$work/$1" pid="${pane_pid[$1]}"
    marker="END-$p-$$-$RANDOM"
    rm -f "$dir/report.txt"
    local cpu0; cpu0="$(cpu_ns "$pid")"
    echo "run $n 4096 $rate $marker $dir/report.txt $dir/lag.txt" >"$dir/control"
    local deadline=$((SECONDS + limit_seconds)) done=no
    if [[ "$p" == hex ]]; then
      # Whole 74-byte lines up to the size, then the marker line: the hex view's last row
      # is the one whose offset holds the stream's last byte, its glyphs the stream's tail.
      local total=$(( (n + 73) / 74 * 74 + ${#marker} + 2 ))
      local last=$(( (total - 1) / 16 * 16 )) tail_count tail
      tail_count=$((total - last))
      tail="$(printf '%s\r\n' "$marker" | tail -c "$tail_count" | sed 's/\r/\xe2\x99\xaa/; s/$/\xe2\x97\x99/' | head -c -1)"
      local row; row="$(printf '%08x  ' "$last")"
      until tmx capture-pane -p -t "$p" | grep -F -- "$row" | grep -qF -- "$tail"; do
        ((SECONDS < deadline)) || { echo "$p: the last row never showed" >&2; break; }
        sleep 0.02
      done
      tmx capture-pane -p -t "$p" | grep -F -- "$row" | grep -qF -- "$tail" && done=yes
    else
      wait_for_marker "$p" "$marker" && done=yes
    fi
    local t1="$EPOCHREALTIME" cpu1; cpu1="$(cpu_ns "$pid")"
    wait_for_file "$dir/report.txt"
    local t0 sent; t0="$(report_value "$dir/report.txt" start_real)"; sent="$(report_value "$dir/report.txt" bytes)"
    figure[$p,mbps]="$(calc "$sent / 1048576 / ($t1 - $t0)")"
    figure[$p,cpu]="$(calc "($cpu1 - $cpu0) / 1e9 / ($sent / 1048576)")"
    figure[$p,overflow]="$(report_value "$dir/report.txt" overflow)"
    figure[$p,done]="$done"
  }
  for p in plain stamps hex; do view_flood "$p" "$bytes" 0; done

  # The logs, against the stream sent: telvaro's written on quiet (its size reaches the
  # stream's), picocom's as it exits.
  view_flood log "$log_bytes" "$line_rate"
  expected_stream "$(report_value "$work/log/report.txt" lines)" "$marker" >"$work/log/expected.txt"
  local want deadline=$((SECONDS + 20)); want="$(stat -c %s "$work/log/expected.txt")"
  until [[ -f "$work/log/log.bin" && "$(stat -c %s "$work/log/log.bin")" -ge "$want" ]] || ((SECONDS > deadline)); do sleep 0.05; done
  figure[log,lost]="$(bytes_lost "$work/log/expected.txt" "$work/log/log.bin")"
  local pico_start="$EPOCHREALTIME" pico_cpu0; pico_cpu0="$(cpu_ns "${pane_pid[picolog]}")"
  local dir="$work/picolog"; marker="END-picolog-$$-$RANDOM"
  echo "run $log_bytes 4096 $line_rate $marker $dir/report.txt $dir/lag.txt" >"$dir/control"
  wait_for_marker picolog "$marker"
  local t1="$EPOCHREALTIME" cpu1; cpu1="$(cpu_ns "${pane_pid[picolog]}")"
  wait_for_file "$dir/report.txt"
  local t0 sent; t0="$(report_value "$dir/report.txt" start_real)"; sent="$(report_value "$dir/report.txt" bytes)"
  figure[picolog,mbps]="$(calc "$sent / 1048576 / ($t1 - $t0)")"
  figure[picolog,cpu]="$(calc "($cpu1 - $pico_cpu0) / 1e9 / ($sent / 1048576)")"
  figure[picolog,overflow]="$(report_value "$dir/report.txt" overflow)"
  tmx send-keys -t picolog C-a C-x
  deadline=$((SECONDS + 10))
  while kill -0 "${pane_pid[picolog]}" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.05; done
  expected_stream "$(report_value "$dir/report.txt" lines)" "$marker" >"$dir/expected.txt"
  figure[picolog,lost]="$(bytes_lost "$dir/expected.txt" "$dir/log.txt")"
  for p in plain stamps hex log; do echo quit >"$work/$p/control"; done
  echo quit >"$work/picolog/control"

  printf '\nviews: floods of %s MiB of numbered 72-column lines in 4 KiB writes\n\n' "$mib"
  printf '| %-34s | %8s | %10s | %9s | %9s | %8s |\n' run "MiB/s" "CPU s/MiB" "x plain" overflows complete
  printf '|%s|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..36})" "$(printf -- '-%.0s' {1..10})" \
    "$(printf -- '-%.0s' {1..12})" "$(printf -- '-%.0s' {1..11})" "$(printf -- '-%.0s' {1..11})" "$(printf -- '-%.0s' {1..10})"
  local label
  for p in plain stamps hex; do
    case "$p" in plain) label="telvaro, plain" ;; stamps) label="telvaro --timestamps" ;; hex) label="telvaro --hex" ;; esac
    printf '| %-34s | %8s | %10s | %9s | %9s | %8s |\n' "$label" "${figure[$p,mbps]}" "${figure[$p,cpu]}" \
      "$(calc "${figure[$p,mbps]} / ${figure[plain,mbps]}")" "${figure[$p,overflow]}" "${figure[$p,done]}"
  done
  printf '\nlogs: %s MiB paced at %s bytes/s (3 Mbaud 8N1), in 4 KiB writes\n\n' "$log_mib" "$line_rate"
  printf '| %-34s | %8s | %10s | %9s | %10s |\n' run "MiB/s" "CPU s/MiB" overflows "bytes lost"
  printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..36})" "$(printf -- '-%.0s' {1..10})" \
    "$(printf -- '-%.0s' {1..12})" "$(printf -- '-%.0s' {1..11})" "$(printf -- '-%.0s' {1..12})"
  printf '| %-34s | %8s | %10s | %9s | %10s |\n' "telvaro --log" "${figure[log,mbps]}" "${figure[log,cpu]}" \
    "${figure[log,overflow]}" "${figure[log,lost]}"
  printf '| %-34s | %8s | %10s | %9s | %10s |\n' "picocom --logfile" "${figure[picolog,mbps]}" \
    "${figure[picolog,cpu]}" "${figure[picolog,overflow]}" "${figure[picolog,lost]}"
  printf '\nline rate: %s MiB/s; goals: views >= 0.8x plain, nothing lost\n' "$(calc "$line_rate / 1048576")"
}
if [[ "${1:-}" == views ]]; then
  shift
  views_bench "$@"
  exit 0
fi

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
