#!/usr/bin/env bash
# The bash completion: as the completion function sees a command line (COMP_WORDS), on
# ports in a folder of the test's own, with the options read from the built program's
# --help; then once in a real interactive bash in tmux, Tab after "telvaro --c".
#   completion_test.sh BUILD_DIR
set -uo pipefail
build="$1"
script="$(cd "$(dirname "$0")/../.." && pwd)/completions/telvaro.bash"
scratch="$(mktemp -d)"
socket="completion-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

export PATH="$build:$PATH"
# shellcheck source=/dev/null
source "$script"
[ "$(complete -p telvaro)" = "complete -F _telvaro telvaro" ] || fail "complete -p telvaro: $(complete -p telvaro 2>&1)"

dev="$scratch/dev"
mkdir -p "$dev/serial/by-id" "$dev/pts"
touch "$dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0" "$dev/ttyUSB0" "$dev/ttyACM0" \
  "$dev/ttyS0" "$dev/ttyS1" "$dev/null" "$dev/tty0" "$dev/pts/7"
_telvaro_dev="$dev"
ports="$dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0 $dev/ttyUSB0 $dev/ttyACM0 $dev/ttyS0 $dev/ttyS1"

# complete WORD...: the replies for the last word, sorted, on one line.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _telvaro
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
sorted() { tr ' ' '\n' <<<"$1" | sort | tr '\n' ' ' | sed 's/ $//'; }

# The options are those --help lists.
help_options="$(telvaro --help | sed -n -E 's/^  +(-[-A-Za-z0-9]+).*/\1/p' | sort | tr '\n' ' ' | sed 's/ $//')"
[[ " $help_options " == *" --com1 "* && " $help_options " == *" --version "* ]] || fail "--help lists: $help_options"
check() {  # check WHAT GOT WANTED
  [ "$2" = "$3" ] || fail "$1: got '$2', wanted '$3'"
}
check "telvaro --" "$(complete_words telvaro --)" "$help_options"
got="$(complete_words telvaro --c)"
[[ " $got " == *" --com1 "* && " $got " == *" --com2 "* ]] || fail "telvaro --c: got '$got'"
for option in $got; do [[ $option == --c* ]] || fail "telvaro --c offered $option"; done
check "telvaro --vers" "$(complete_words telvaro --vers)" "--version"

# A device: the ports present, not every file of /dev; what is typed narrows them.
all_ports="$(sorted "$ports")"
check "telvaro --com1 ''" "$(complete_words telvaro --com1 '')" "$all_ports"
check "telvaro --com2 ''" "$(complete_words telvaro --com2 '')" "$all_ports"
check "telvaro ''" "$(complete_words telvaro '')" "$all_ports"
check "telvaro --com1 .../ttyU" "$(complete_words telvaro --com1 "$dev/ttyU")" "$dev/ttyUSB0"
check "telvaro --com1 .../ttyS" "$(complete_words telvaro --com1 "$dev/ttyS")" "$dev/ttyS0 $dev/ttyS1"
check "telvaro --com1 .../serial/" "$(complete_words telvaro --com1 "$dev/serial/")" \
  "$dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0"
# --com1=DEVICE: bash hands "=" over as a word of its own.
check "telvaro --com1=" "$(complete_words telvaro --com1 =)" "$all_ports"
check "telvaro --com1=.../ttyA" "$(complete_words telvaro --com1 = "$dev/ttyA")" "$dev/ttyACM0"
# No port matches: any file (a pty, a link of one's own).
check "telvaro --com1 .../pts/" "$(complete_words telvaro --com1 "$dev/pts/")" "$dev/pts/7"
# After "--" a word with a dash is a device too.
check "telvaro -- .../ttyS1" "$(complete_words telvaro -- "$dev/ttyS1")" "$dev/ttyS1"
check "telvaro -- --c" "$(complete_words telvaro -- --c)" ""
# Past an option's device, options again.
check "telvaro --com1 x --com" "$(complete_words telvaro --com1 x --com)" "--com1 --com2"

# A person at an interactive bash: "telvaro --c" and Tab twice lists both ports' options.
if command -v tmux >/dev/null; then
  cat >"$scratch/bashrc" <<RC
PS1='ready> '
PATH="$build:\$PATH"
source "$script"
RC
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 "bash --noprofile --rcfile $scratch/bashrc -i"
  screen_has() {  # screen_has PATTERN: waits up to 10 s for it on the pane
    local i
    for ((i = 0; i < 200; i++)); do
      tmux -L "$socket" capture-pane -p | grep -q -- "$1" && return 0
      sleep 0.05
    done
    return 1
  }
  screen_has 'ready>' || fail "no prompt in tmux: $(tmux -L "$socket" capture-pane -p)"
  # The first Tab adds what both options share; two more list them (readline lists on the
  # second of two Tabs that add nothing).
  tmux -L "$socket" send-keys 'telvaro --c' Tab
  screen_has 'ready> telvaro --com$' || fail "Tab after 'telvaro --c' gave: $(tmux -L "$socket" capture-pane -p)"
  tmux -L "$socket" send-keys Tab Tab
  screen_has '^--com1 *--com2' || fail "a second Tab shows: $(tmux -L "$socket" capture-pane -p)"
  # One left: completed, with the blank after it.
  tmux -L "$socket" send-keys 1 Tab Z
  screen_has 'telvaro --com1 Z$' || fail "Tab after --com1 gave: $(tmux -L "$socket" capture-pane -p)"
else
  fail "tmux is not installed (scripts/test installs it)"
fi

[ "$failures" = 0 ] || exit 1
echo ok
