#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bash completion, in a real bash: installed with the build into a
# scratch prefix, found there by bash-completion's loader, and asked for
# subcommands, options and values as a Tab would ask (COMP_WORDS,
# COMP_CWORD, the function `complete` names).
#   completion_test.sh SOURCE BUILD CMAKE
set -uo pipefail
src=$1 build=$2 cmake=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/vertan-completion-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
export PATH=$prefix/bin:$PATH
unset VERTAN_DATA
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# bash-completion finds the installed completion in the prefix's share/, as
# it finds it in /usr/share, /usr/local/share and ~/.local/share.
if [ -r /usr/share/bash-completion/bash_completion ]; then
  # shellcheck disable=SC1091
  . /usr/share/bash-completion/bash_completion
  export XDG_DATA_DIRS=$prefix/share
  for program in vertan vertan-sim; do
    complete -r "$program" 2>/dev/null
    __load_completion "$program" || fail "bash-completion finds no completion of $program"
    [ "$(complete -p "$program" 2>/dev/null)" = "complete -F _vertan $program" ] ||
      fail "bash-completion does not load the completion of $program from $prefix"
  done
else
  echo "bash-completion is not installed: the completion is sourced by hand"
  # shellcheck disable=SC1091
  . "$prefix/share/bash-completion/completions/vertan"
fi

# The words of completing the line "$@" (its last word the one completed),
# sorted, a line each.
complete_words() {
  local registered function
  registered=$(complete -p "$1") || return 1
  function=${registered#*-F }
  function=${function%% *}
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect "what" "expected words" word...: the completion is exactly those.
expect() {
  local what=$1 expected got
  expected=$(tr ' ' '\n' <<<"$2" | sed '/^$/d' | sort)
  shift 2
  got=$(complete_words "$@")
  [ "$got" = "$expected" ] || fail "$what: completing '$*' gave [$(echo $got)], not [$(echo $expected)]"
}

# has "what" "words" word...: the completion holds those (and maybe more).
has() {
  local what=$1 got w
  got=$'\n'$(complete_words "${@:3}")$'\n'
  for w in $2; do
    [[ $got == *$'\n'"$w"$'\n'* ]] || fail "$what: completing '${*:3}' lacks $w"
  done
}

mkdir "$work/here" && cd "$work/here" || exit 1
# The options of a help, as the help shows them.
help_options() { "$@" --help | grep -E '^  -' | grep -oE '(^|[ ,])--?[a-z][a-z0-9-]*' | tr -d ' ,' | sort -u; }

# Every subcommand of the help, and every option of each subcommand's help.
subcommands=$(vertan --help | sed -n -E '/^Subcommands:$/,/^$/s/^  ([a-z][a-z0-9-]*) .*/\1/p')
[ "$(wc -w <<<"$subcommands")" -ge 9 ] || fail "the help lists no subcommands"
expect "the subcommands" "$subcommands" vertan ""
expect "the subcommands starting with r" "$(grep '^r' <<<"$subcommands")" vertan r
has "the program's options" "$(help_options vertan)" vertan -
for sub in $subcommands; do
  has "the options of $sub" "$(help_options vertan "$sub")" vertan "$sub" -
done
has "the emulator's options" "$(help_options vertan-sim)" vertan-sim -
expect "the subcommand after --log's value" "read" vertan --log session.log rea
expect "no subcommand after the subcommand" "" vertan read ""

# The values of options, by their kind.
expect "speeds" "9600 57600" vertan read --speed ""
expect "a speed after =" "57600" vertan program --speed = 5
expect "the emulator's speeds" "9600 57600" vertan-sim --speed ""
expect "formats" "bin hex srec" vertan verify -f x.bin --format ""
has "ports" "COM1 COM2" vertan read -p ""
expect "ports starting with C" "COM1 COM2" vertan blank --port C
# Beside COM1 and COM2 only serial devices are offered.
others=$(complete_words vertan read -p "" | grep -vxE 'COM1|COM2' | grep -v '^/dev/')
[ -z "$others" ] || fail "ports that are no serial devices: $others"
emulator=$(complete_words vertan-sim --device "" | grep -v '^/dev/')
[ -z "$emulator" ] || fail "the emulator's devices that are no serial devices: $emulator"
ln -s /dev/null sim-tty
expect "a port's path" "./sim-tty" vertan read -p ./sim

# Files and folders.
mkdir images catalogues
touch image.bin images/a.hex
expect "files" "catalogues image.bin images sim-tty" vertan program -c 2716 -f ""
expect "a file in a folder" "images/a.hex" vertan program -f images/
expect "folders for --catalogue" "catalogues images" vertan chips --catalogue ""
expect "a log" "catalogues image.bin images sim-tty" vertan --log ""

# Chip names and part numbers of the catalogue vertan would read: the
# working folder's, the one --catalogue names, else the installation's.
catalogue() {  # folder chip part
  mkdir -p "$1"
  printf '0 1 2 0 0 0 8 1 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0 0 0 %s\r\n' "$2" >"$1/prgplus.lst"
  printf '%-30s%-12s%s\r\n' Maker "$3" "$2" >"$1/schf.lst"
}
has "the installation's chips" "2716 27256 D2716" vertan read -c ""
catalogue own OWNCHIP OWNPART
catalogue catalogues/named NAMEDCHIP NAMEDPART
expect "chips of --catalogue" "NAMEDCHIP NAMEDPART" vertan read --catalogue catalogues/named -c N
expect "chips of --catalogue=" "NAMEDCHIP NAMEDPART" vertan read --catalogue = catalogues/named --chip ""
(cd own && expect "chips of the working folder" "OWNCHIP OWNPART" vertan id -c "") || failures=$((failures + 1))

# Tab itself, in an interactive bash on a terminal (tmux).
if command -v tmux >/dev/null && [ -r /usr/share/bash-completion/bash_completion ]; then
  socket=$work/tmux.sock
  tmux -S "$socket" new-session -d -x 100 -y 20 -c "$work/here" \
    "env -u PROMPT_COMMAND PS1='$ ' PATH='$PATH' XDG_DATA_DIRS='$XDG_DATA_DIRS' bash --norc --noprofile -i"
  screen() { tmux -S "$socket" capture-pane -p -t 0; }
  wait_for() {  # text
    for _ in $(seq 50); do
      screen | grep -qF -- "$1" && return 0
      sleep 0.1
    done
    return 1
  }
  tmux -S "$socket" send-keys -t 0 '. /usr/share/bash-completion/bash_completion; echo ready' Enter
  wait_for "ready" || fail "the interactive bash did not start: $(screen)"
  tmux -S "$socket" send-keys -t 0 'vertan rea' Tab
  wait_for '$ vertan read' || fail "Tab did not complete 'vertan rea': $(screen)"
  tmux -S "$socket" send-keys -t 0 -- '--sp' Tab 5 Tab
  wait_for '$ vertan read --speed 57600' || fail "Tab did not complete the speed: $(screen)"
  tmux -S "$socket" kill-server
else
  echo "tmux or bash-completion is not installed: no interactive Tab"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "completion: all cases passed"
