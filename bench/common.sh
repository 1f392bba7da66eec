# Shared by the benchmarks: the tools they need, a Release build of the named targets, a
# private tmux server, and the figures of a process read from /proc.
#   source "$(dirname "${BASH_SOURCE[0]}")/common.sh"; bench_setup TARGET...
# sets repo, build, work (removed at the end) and socket; bench_cleanup runs at exit
# (scripts add to it through cleanup_extra).

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build-bench"
limit_seconds=600
export LC_ALL=C.UTF-8

bench_cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  if declare -F cleanup_extra >/dev/null; then cleanup_extra; fi
  rm -rf "$work"
}

bench_setup() {  # targets to build
  local need missing=()
  for need in tmux picocom cmake g++; do command -v "$need" >/dev/null 2>&1 || missing+=("$need"); done
  if ((${#missing[@]})); then
    local sudo_cmd=""; [[ $(id -u) -ne 0 ]] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq && $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTELVARO_TESTS=OFF >/dev/null 2>&1
  cmake --build "$build" -j8 --target "$@" >/dev/null 2>&1 || { echo "build failed" >&2; exit 1; }
  work="$(mktemp -d /tmp/telvaro-bench-XXXXXX)"
  socket="telvaro-bench-$$"
  trap bench_cleanup EXIT
}

tmx() { tmux -L "$socket" -f /dev/null "$@"; }
calc() { awk "BEGIN { printf \"%.3f\", $* }"; }

# Figures of a process summed over its threads: CPU nanoseconds, voluntary context switches
# (wake-ups), read and write system calls; memory in kB.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { print s }'; }
wakeups() { cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s }'; }
syscalls() { awk '/^sysc[rw]:/ { s += $2 } END { print s }' /proc/"$1"/io; }
memory_kb() { awk -v key="$2:" '$1 == key { print $2 }' /proc/"$1"/status; }

screen_has() { tmx capture-pane -p -t "$1" | grep -qF -- "$2"; }
wait_for_screen() {  # session, text, seconds
  local deadline=$((SECONDS + $3))
  until screen_has "$1" "$2"; do
    ((SECONDS < deadline)) || { echo "$1: timed out waiting for: $2" >&2; tmx capture-pane -p -t "$1" >&2; exit 1; }
    sleep 0.02
  done
}
# The end marker of a flood on the screen, within the benchmark's limit.
wait_for_marker() {  # session, marker
  local deadline=$((SECONDS + limit_seconds))
  until screen_has "$1" "$2"; do
    ((SECONDS < deadline)) || { echo "$1: the end marker never showed" >&2; exit 1; }
    sleep 0.02
  done
}
wait_for_file() { local deadline=$((SECONDS + 60)); until [[ -s "$1" ]]; do ((SECONDS < deadline)) || exit 1; sleep 0.02; done; }
report_value() { sed -n "s/^$2=//p" "$1"; }

# A flood_writer on a fresh pty for the session `name` in $work/name: its slave bound as
# COM1: when `link` is "com1", printed only otherwise. Sets writer_pid[name].
declare -A writer_pid
start_writer() {  # name, link
  local dir="$work/$1"
  mkdir -p "$dir/dosdevices"
  mkfifo "$dir/control"
  local link="-"; [[ "$2" == com1 ]] && link="$dir/dosdevices/com1"
  "$build/flood_writer" "$link" "$dir/control" >"$dir/slave.txt" &
  writer_pid[$1]=$!
  wait_for_file "$dir/slave.txt"
}

# Past telvaro's notice screen to its terminal.
enter_terminal() {  # session
  wait_for_screen "$1" "Hit any key to continue" 20
  tmx send-keys -t "$1" Space
  wait_for_screen "$1" "===Proceed ..." 20
  sleep 1
}

# What flood_writer sends for a flood whose report says `lines`: line n is its number in 8
# digits and a blank, then printable characters shifted by n up to 72 columns, CR LF; the
# marker line last.
expected_stream() {  # lines, marker
  awk -v lines="$1" -v marker="$2" 'BEGIN {
    for (n = 0; n < lines; n++) {
      s = sprintf("%08d ", n)
      for (i = 0; length(s) < 72; i++) s = s sprintf("%c", 33 + (n + i) % 94)
      printf "%s\r\n", s
    }
    printf "%s\r\n", marker
  }'
}

# Bytes of `expected` not in `got` as its first bytes, in order (0: the same file).
bytes_lost() {  # expected, got
  local size first; size="$(stat -c %s "$1")"
  if cmp -s "$1" "$2"; then echo 0; return; fi
  first="$(cmp "$1" "$2" 2>/dev/null | awk '{ sub(",", "", $5); print $5 }')"
  [[ -z "$first" ]] && first="$(($(stat -c %s "$2") + 1))"  # got is a prefix
  echo $((size - first + 1))
}
