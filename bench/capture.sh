#!/usr/bin/env bash
# README: measures a flood received while capturing it to a file beside the same flood without capture (as fast as it goes, and paced at the capture's own rate), in telvaro and in picocom (logging to a file), each in tmux at 80 x 25 on a pty line whose writer honours XOFF/XON. Prints MiB/s until the last line shows, CPU seconds per MiB, and the bytes the file lost against what was sent. Usage: bench/capture.sh [MiB, default 5] [write size, default 4096]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
mib="${1:-5}"
chunk="${2:-4096}"
bytes=$((mib * 1048576))

bench_setup telvaro flood_writer
cleanup_extra() {
  for p in telvaro picocom; do
    if [[ -n "${writer_pid[$p]:-}" ]]; then
      echo quit >"$work/$p/control" 2>/dev/null || true
      kill "${writer_pid[$p]}" 2>/dev/null || true
    fi
  done
}

declare -A figure pane_pid

# One flood: $1 session, $2 tag, $3 rate in bytes/s (0: as fast as it goes). Sets the
# figures tag_mbps, tag_cpu, tag_xoff; leaves the marker in $marker and the report in
# $work/session/report.txt.
flood() {
  local p="$1" tag="$2" rate="$3" dir="$work/$1" pid="${pane_pid[$1]}"
  marker="END-$tag-$$-$RANDOM"
  rm -f "$dir/report.txt"
  local cpu0; cpu0="$(cpu_ns "$pid")"
  echo "run $bytes $chunk $rate $marker $dir/report.txt $dir/lag.txt" >"$dir/control"
  wait_for_marker "$p" "$marker"
  local t1="$EPOCHREALTIME" cpu1; cpu1="$(cpu_ns "$pid")"
  wait_for_file "$dir/report.txt"
  local t0 sent; t0="$(report_value "$dir/report.txt" start_real)"; sent="$(report_value "$dir/report.txt" bytes)"
  figure[$p,${tag}_mbps]="$(calc "$sent / 1048576 / ($t1 - $t0)")"
  figure[$p,${tag}_cpu]="$(calc "($cpu1 - $cpu0) / 1e9 / ($sent / 1048576)")"
  figure[$p,${tag}_xoff]="$(report_value "$dir/report.txt" xoff)"
}

# The captured file against what was sent. picocom's log has every carriage return as a
# line feed (`crlf`): the expected stream is mapped the same way for it.
check_capture() {  # session, file [crlf]
  local dir="$work/$1"
  expected_stream "$(report_value "$dir/report.txt" lines)" "$marker" >"$dir/expected.txt"
  if [[ "${3:-}" == crlf ]]; then tr '\r' '\n' <"$dir/expected.txt" >"$dir/expected.tmp"; mv "$dir/expected.tmp" "$dir/expected.txt"; fi
  figure[$1,lost]="$(bytes_lost "$dir/expected.txt" "$2")"
}

# telvaro: a plain flood, then one captured with Alt-R into CAP.TXT.
start_writer telvaro com1
tmx new-session -d -s telvaro -x 80 -y 25 -c "$work/telvaro" -e LC_ALL=C.UTF-8 "exec $build/telvaro"
pane_pid[telvaro]="$(tmx display -p -t telvaro '#{pane_pid}')"
# picocom on a pty of its own, logging what it receives.
start_writer picocom -
tmx new-session -d -s picocom -x 80 -y 25 -c "$work/picocom" -e LC_ALL=C.UTF-8 \
  "exec picocom -q -l -b 115200 -f x $(head -n1 "$work/picocom/slave.txt")"
pane_pid[picocom]="$(tmx display -p -t picocom '#{pane_pid}')"
# Only once every session exists: tmux 3.3a fails new sessions after this option.
tmx set-option -g window-size manual
enter_terminal telvaro

flood telvaro plain 0
tmx send-keys -t telvaro M-r
wait_for_screen telvaro "   specification:" 10
tmx send-keys -t telvaro -l "cap.txt"
tmx send-keys -t telvaro Enter
wait_for_screen telvaro " Receiving A:CAP.TXT" 10
flood telvaro capture 0
tmx send-keys -t telvaro M-r
wait_for_screen telvaro "===RECEIPT OF FILE A:CAP.TXT TERMINATED===" 30
check_capture telvaro "$work/telvaro/CAP.TXT"
# The capture holds the remote back while it writes; the plain flood again at that rate.
flood telvaro paced "$(awk -v m="${figure[telvaro,capture_mbps]}" 'BEGIN { printf "%d", m * 1048576 }')"

flood picocom plain 0
# A new session cannot come once the window size is manual: the pane is started again.
tmx respawn-pane -k -t picocom \
  "exec picocom -q -l -b 115200 -f x --logfile $work/picocom/log.txt $(head -n1 "$work/picocom/slave.txt")"
pane_pid[picocom]="$(tmx display -p -t picocom '#{pane_pid}')"
sleep 1
flood picocom capture 0
# picocom writes its log out as it exits (C-a C-x).
tmx send-keys -t picocom C-a C-x
deadline=$((SECONDS + 10))
while kill -0 "${pane_pid[picocom]}" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.05; done
check_capture picocom "$work/picocom/log.txt" crlf

printf '\nfloods of %s MiB of numbered 72-column lines in writes of %s bytes\n\n' "$mib" "$chunk"
printf '| %-44s | %8s | %10s | %6s | %10s |\n' run "MiB/s" "CPU s/MiB" XOFFs "bytes lost"
printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..46})" "$(printf -- '-%.0s' {1..10})" \
  "$(printf -- '-%.0s' {1..12})" "$(printf -- '-%.0s' {1..8})" "$(printf -- '-%.0s' {1..12})"
row() {  # label, program, tag
  printf '| %-44s | %8s | %10s | %6s | %10s |\n' "$1" "${figure[$2,$3_mbps]}" "${figure[$2,$3_cpu]}" \
    "${figure[$2,$3_xoff]}" "$([[ $3 == capture ]] && echo "${figure[$2,lost]}" || echo -)"
}
row "telvaro, plain" telvaro plain
row "telvaro, capturing to a file" telvaro capture
row "telvaro, plain, paced at the capture's rate" telvaro paced
row "picocom, plain" picocom plain
row "picocom, logging to a file" picocom capture
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
printf '\ntelvaro capture CPU per MiB: %sx the plain flood (goal <= 1.3), %sx the plain flood at the same rate\n' \
  "$(ratio "${figure[telvaro,capture_cpu]}" "${figure[telvaro,plain_cpu]}")" \
  "$(ratio "${figure[telvaro,capture_cpu]}" "${figure[telvaro,paced_cpu]}")"
printf 'bytes lost by the capture file: %s (goal 0)\n' "${figure[telvaro,lost]}"
