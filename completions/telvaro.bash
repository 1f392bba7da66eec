# bash completion for telvaro                                      -*- shell-script -*-
#
# The options and what each takes are read from `telvaro --help`, so an option the program
# gains completes without a change here: a line "  --name WORD  text" of the help is an
# option taking WORD, "  --name  text" one taking nothing. A DEVICE completes to the serial
# ports present (stable names under /dev/serial/by-id first), and to any file when none of
# them matches what is typed (a pty, a link of one's own); a FILE completes to files.
# Needs nothing of the bash-completion package.

# Where the ports are looked for; the completion's tests point it at a folder of their own.
_telvaro_dev=/dev

# Prints "option<TAB>argument word" for each option of the help text of program $1: a line
# that starts with blanks and a dash lists the forms of one ("-x, --name WORD") before the
# first two blanks in a row; the argument word is in capitals.
_telvaro_options() {
  local line head form
  while IFS= read -r line; do
    [[ $line =~ ^\ +- ]] || continue
    head="${line#"${line%%-*}"}"
    head="${head%%  *}"
    while [[ -n $head ]]; do
      form="${head%%,*}"
      [[ $head == *,* ]] && head="${head#*,}" || head=""
      form="${form# }"
      [[ $form =~ ^(-[-A-Za-z0-9]+)([\ =]([A-Z][^ ]*))? ]] || continue
      printf '%s\t%s\n' "${BASH_REMATCH[1]}" "${BASH_REMATCH[3]}"
    done
  done < <("$1" --help 2>/dev/null)
}

_telvaro_devices() {  # _telvaro_devices WORD: the ports whose names start with WORD
  local cur="$1" name
  local -a found=()
  for name in "$_telvaro_dev"/serial/by-id/* "$_telvaro_dev"/ttyUSB* "$_telvaro_dev"/ttyACM* \
    "$_telvaro_dev"/ttyS*; do
    [[ -e $name && $name == "$cur"* ]] && found+=("$name")
  done
  if ((${#found[@]})); then
    COMPREPLY=("${found[@]}")
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}

_telvaro_argument() {  # _telvaro_argument KIND WORD: completes the argument of an option
  case "$1" in
    DEVICE*) _telvaro_devices "$2" ;;
    FILE* | PATH*)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$2")
      ;;
    *) COMPREPLY=() ;;
  esac
}

_telvaro() {
  local cur="${COMP_WORDS[COMP_CWORD]}" prev="" option kind i
  ((COMP_CWORD > 0)) && prev="${COMP_WORDS[COMP_CWORD - 1]}"
  COMPREPLY=()
  local -A takes=()
  while IFS=$'\t' read -r option kind; do
    takes[$option]="$kind"
  done < <(_telvaro_options "${COMP_WORDS[0]}")

  # After "--" every argument is a device.
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      _telvaro_devices "$cur"
      return 0
    fi
  done

  # "--com1=DEV": bash splits the word at "=", so the option is two words back.
  if [[ $cur == = ]]; then
    cur="" prev="${COMP_WORDS[COMP_CWORD - 1]}"
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev="${COMP_WORDS[COMP_CWORD - 2]}"
  fi
  if [[ -n $prev && -n ${takes[$prev]+set} && -n ${takes[$prev]} ]]; then
    _telvaro_argument "${takes[$prev]}" "$cur"
    return 0
  fi

  if [[ $cur == -* ]]; then
    local -a names=("${!takes[@]}")
    mapfile -t COMPREPLY < <(compgen -W "${names[*]}" -- "$cur")
  else
    _telvaro_devices "$cur"
  fi
  return 0
}

complete -F _telvaro telvaro
