#!/usr/bin/env bash
# README: floods 5 MiB of ANSI art (colour changes and cursor moves around numbered lines) over a pty line into telvaro with the ANSI emulation on (--ansi), into telvaro plain on the same bytes, and into minicom (its own emulation on, as by default), each in tmux at 80 x 25, runs interleaved; prints MiB/s until the end marker shows, CPU seconds per MiB, and the XOFFs and overflows the writer saw; then the long libvterm corpus. Usage: bench/ansi.sh [MiB, default 5] [rounds, default 3] [oracle seeds, default 20000]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
mib="${1:-5}"
rounds="${2:-3}"
seeds="${3:-20000}"
flood_bytes=$((mib * 1048576))

command -v minicom >/dev/null 2>&1 || {
  sudo_cmd=""; [[ $(id -u) -ne 0 ]] && sudo_cmd="sudo"
  $sudo_cmd apt-get install -y -qq minicom >/dev/null
}
bench_setup telvaro flood_writer
programs=(ansi plain minicom)
declare -A pane_pid
cleanup_extra() {
  for p in "${programs[@]}"; do
    [[ -n "${writer_pid[$p]:-}" ]] && kill "${writer_pid[$p]}" 2>/dev/null || true
  done
}

start_program() {  # name
  local p="$1" dir="$work/$1" command
  start_writer "$p" "$([[ "$p" == minicom ]] && echo - || echo com1)"
  case "$p" in
    ansi) command="exec $build/telvaro --ansi" ;;
    plain) command="exec $build/telvaro" ;;
    minicom) command="exec minicom -o -b 115200 -D $(head -n1 "$dir/slave.txt")" ;;
  esac
  tmx new-session -d -s "$p" -x 80 -y 25 -c "$dir" -e LC_ALL=C.UTF-8 -e HOME="$dir" "$command"
  pane_pid[$p]="$(tmx display -p -t "$p" '#{pane_pid}')"
}

declare -A figure
flood() {  # name, round
  local p="$1" dir="$work/$1" pid="${pane_pid[$1]}" marker="END-$2-$$-$RANDOM"
  rm -f "$dir/report.txt" "$dir/lag.txt"
  local cpu0; cpu0="$(cpu_ns "$pid")"
  echo "run $flood_bytes 4096 0 $marker $dir/report.txt $dir/lag.txt ansi" >"$dir/control"
  wait_for_marker "$p" "$marker"
  local t1="$EPOCHREALTIME" cpu1; cpu1="$(cpu_ns "$pid")"
  wait_for_file "$dir/report.txt"
  local t0 sent; t0="$(report_value "$dir/report.txt" start_real)"; sent="$(report_value "$dir/report.txt" bytes)"
  figure[$p,mbps,$2]="$(calc "$sent / 1048576 / ($t1 - $t0)")"
  figure[$p,cpu,$2]="$(calc "($cpu1 - $cpu0) / 1e9 / ($sent / 1048576)")"
  figure[$p,xoff,$2]="$(report_value "$dir/report.txt" xoff)/$(report_value "$dir/report.txt" overflow)"
}

for p in "${programs[@]}"; do start_program "$p"; done
tmx set-option -g window-size manual
enter_terminal ansi
enter_terminal plain
sleep 2  # minicom's own start-up screen
for ((r = 1; r <= rounds; r++)); do
  for p in "${programs[@]}"; do flood "$p" "$r"; done
done
for p in "${programs[@]}"; do [[ "$p" == minicom ]] || echo quit >"$work/$p/control"; done

median() {  # name, key
  for ((r = 1; r <= rounds; r++)); do echo "${figure[$1,$2,$r]}"; done | sort -n | awk '{ v[++n] = $1 } END { print v[int((n + 1) / 2)] }'
}
printf '\n%s MiB of ANSI art in 4 KiB writes, median of %s rounds\n\n' "$mib" "$rounds"
printf '| %-34s | %12s | %12s | %12s | %-34s |\n' figure "telvaro ansi" "plain" minicom goal
printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..36})" "$(printf -- '-%.0s' {1..14})" \
  "$(printf -- '-%.0s' {1..14})" "$(printf -- '-%.0s' {1..14})" "$(printf -- '-%.0s' {1..36})"
printf '| %-34s | %12s | %12s | %12s | %-34s |\n' "MiB/s until the end marker shows" \
  "$(median ansi mbps)" "$(median plain mbps)" "$(median minicom mbps)" ">= 0.9x plain, >= 2x minicom"
printf '| %-34s | %12s | %12s | %12s | %-34s |\n' "CPU s per MiB" \
  "$(median ansi cpu)" "$(median plain cpu)" "$(median minicom cpu)" "<= minicom"
printf '| %-34s | %12s | %12s | %12s | %-34s |\n' "XOFFs / overflow XOFFs (round 1)" \
  "${figure[ansi,xoff,1]}" "${figure[plain,xoff,1]}" "${figure[minicom,xoff,1]}" "0 overflows: nothing lost"

# The long corpus of the oracle comparison, which CI runs short.
cmake -S "$repo" -B "$repo/build" -DTELVARO_TESTS=ON >/dev/null
cmake --build "$repo/build" -j8 --target test_platform_screen >/dev/null
printf '\nlibvterm oracle: '
TELVARO_ORACLE_SEEDS="$seeds" "$repo/build/test_platform_screen" --gtest_filter='AnsiOracle.Random*' |
  grep -E 'random streams differ|first differs' || true
