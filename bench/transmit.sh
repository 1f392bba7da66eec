#!/usr/bin/env bash
# README: a text file transmitted to a remote that takes it at a line's rate (a pacing reader with a buffer of 1 KiB, XOFF at three quarters full, XON at a quarter): telvaro's Alt-T beside picocom sending the same file with cat (the tty's own XON/XOFF), each in tmux at 80 x 25 on a pty line. Prints the seconds from the first byte to the last taken against the line's limit, XOFFs, overrun bytes, whether the file arrived exactly, and CPU seconds. Usage: bench/transmit.sh [KiB, default 100] [bytes/s, default 1920]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
kib="${1:-100}"
rate="${2:-1920}"

bench_setup telvaro pacing_reader
declare -A reader_pid figure
cleanup_extra() {
  for p in "${reader_pid[@]}"; do kill "$p" 2>/dev/null || true; done
}

# A text file of numbered 72-column lines, CR LF, of the size asked.
make_file() {  # path
  awk -v bytes="$((kib * 1024))" 'BEGIN {
    while (total < bytes) {
      s = sprintf("%06d ", n++)
      for (i = 0; length(s) < 70; i++) s = s sprintf("%c", 33 + (n + i) % 94)
      s = s "\r\n"; total += length(s); printf "%s", s
    }
  }' | head -c "$((kib * 1024))" >"$1"
}

# A pacing reader on a fresh pty for `name` in $work/name, its slave bound as LINK.
start_reader() {  # name, link
  local dir="$work/$1"
  mkdir -p "$dir/dosdevices"
  mkfifo "$dir/control"
  make_file "$dir/FILE.TXT"
  "$build/pacing_reader" "$2" "$dir/control" "$rate" "$dir/FILE.TXT" "$dir/report.txt" >"$dir/slave.txt" &
  reader_pid[$1]=$!
  wait_for_file "$dir/slave.txt"
  exec {fd}>"$dir/control"  # held open: the reader's FIFO never sees its writer go
  eval "control_$1=$fd"
}

# The figures of a run once its reader has reported: $1 session, pane pid, CPU before.
collect() {
  local dir="$work/$1"
  local deadline=$((SECONDS + limit_seconds))
  until [[ -s "$dir/report.txt" ]]; do
    ((SECONDS < deadline)) || { echo "$1: no report" >&2; exit 1; }
    sleep 0.1
  done
  sleep 0.2
  figure[$1,cpu]="$(calc "($(cpu_ns "$2") - $3) / 1e9")"
  for key in seconds limit xoffs overrun exact; do figure[$1,$key]="$(report_value "$dir/report.txt" $key)"; done
}

# telvaro: Alt-T and the file's name.
start_reader telvaro "$work/telvaro/dosdevices/com1"
tmx new-session -d -s telvaro -x 80 -y 25 -c "$work/telvaro" -e LC_ALL=C.UTF-8 "exec $build/telvaro"
enter_terminal telvaro
pid="$(tmx display -p -t telvaro '#{pane_pid}')"
echo go >&"$control_telvaro"
cpu0="$(cpu_ns "$pid")"
tmx send-keys -t telvaro M-t
wait_for_screen telvaro "   specification:" 10
tmx send-keys -t telvaro -l "file.txt"
tmx send-keys -t telvaro Enter
collect telvaro "$pid" "$cpu0"
wait_for_screen telvaro "===END OF FILE  A:FILE.TXT===" 30

# picocom with the tty's own XON/XOFF, sending the file through cat.
start_reader picocom "$work/picocom/line"
tmx new-session -d -s picocom -x 80 -y 25 -c "$work/picocom" -e LC_ALL=C.UTF-8 \
  "exec picocom -q -b 115200 -f x --send-cmd cat $(head -n1 "$work/picocom/slave.txt")"
sleep 1
pid="$(tmx display -p -t picocom '#{pane_pid}')"
echo go >&"$control_picocom"
cpu0="$(cpu_ns "$pid")"
tmx send-keys -t picocom C-a C-s
sleep 0.5
tmx send-keys -t picocom -l "$work/picocom/FILE.TXT"
tmx send-keys -t picocom Enter
collect picocom "$pid" "$cpu0"

printf '\n%s KiB of text to a remote taking %s bytes/s (buffer 1 KiB, XOFF at 3/4, XON at 1/4)\n\n' "$kib" "$rate"
printf '| %-38s | %9s | %9s | %8s | %6s | %8s | %6s | %6s |\n' run seconds limit "x limit" XOFFs overrun exact "CPU s"
printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..40})" "$(printf -- '-%.0s' {1..11})" \
  "$(printf -- '-%.0s' {1..11})" "$(printf -- '-%.0s' {1..10})" "$(printf -- '-%.0s' {1..8})" \
  "$(printf -- '-%.0s' {1..10})" "$(printf -- '-%.0s' {1..8})" "$(printf -- '-%.0s' {1..8})"
row() {  # label, program
  printf '| %-38s | %9.2f | %9.2f | %8.3f | %6s | %8s | %6s | %6s |\n' "$1" "${figure[$2,seconds]}" \
    "${figure[$2,limit]}" "$(calc "${figure[$2,seconds]} / ${figure[$2,limit]}")" "${figure[$2,xoffs]}" \
    "${figure[$2,overrun]}" "$([[ ${figure[$2,exact]} == 1 ]] && echo yes || echo no)" "${figure[$2,cpu]}"
}
row "telvaro, Alt-T (text)" telvaro
row "picocom, cat with the tty's XON/XOFF" picocom
