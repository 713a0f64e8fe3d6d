# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion of vertan and vertan-sim: subcommands, options and the
# options' values.
#
# The subcommands and options are read from the program's own --help (and
# each subcommand's), so that a new one completes without an edit here. A
# value is completed by the kind the help names for it: a set such as
# BAUD:{9600,57600}, PORT (COM1, COM2, the serial devices, a path), DEV (a
# serial device), CHIP (the chips and part numbers of the catalogue vertan
# would read), FORMAT, FILE, LOG, PATH and DIR.

# The options of `PROGRAM [SUBCOMMAND] --help`, a line each: "NAMES KIND",
# NAMES the spellings joined by "," and KIND "-" for a flag.
_vertan_options() {
    "$@" --help 2>/dev/null </dev/null | sed -n -E \
        -e 's/^  (-[a-zA-Z]), ?(--[a-z0-9][a-z0-9-]*)( ([A-Z][^ ]*))?( .*)?$/\1,\2 \4/p' \
        -e 's/^  (--[a-z0-9][a-z0-9-]*)( ([A-Z][^ ]*))?( .*)?$/\1 \3/p' |
        while read -r names kind; do printf '%s %s\n' "$names" "${kind:--}"; done
}

# The subcommands that `PROGRAM --help` lists.
_vertan_subcommands() {
    "$1" --help 2>/dev/null </dev/null |
        sed -n -E '/^Subcommands:$/,/^$/s/^  ([a-z][a-z0-9-]*)( .*)?$/\1/p'
}

# The kind of value that option $1 takes in the table $2; nothing for a flag
# or an option the table does not hold.
_vertan_kind() {
    local names kind
    while read -r names kind; do
        case ",$names," in
            *",$1,"*)
                [ "$kind" != - ] && printf '%s\n' "$kind"
                return
                ;;
        esac
    done <<<"$2"
}

# The serial devices of the machine: the stable names, USB serial adapters,
# USB ACM devices, and the UARTs that have one behind them.
_vertan_devices() {
    local d
    for d in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM*; do
        [ -e "$d" ] && printf '%s\n' "$d"
    done
    for d in /sys/class/tty/ttyS*; do
        [ -r "$d/type" ] && [ "$(cat "$d/type" 2>/dev/null)" != 0 ] && printf '/dev/%s\n' "${d##*/}"
    done
}

# Files (or with -d folders) for the word being completed.
_vertan_paths() {
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen "${1:--f}" -- "$cur")
}

# COMPREPLY: the values of kind $1 for the word $cur.
_vertan_values() {
    local kind=$1 set
    case $kind in
        *'{'*'}'*)
            set=${kind#*\{}
            set=${set%\}*}
            mapfile -t COMPREPLY < <(compgen -W "${set//,/ }" -- "$cur")
            ;;
        BAUD) mapfile -t COMPREPLY < <(compgen -W "9600 57600" -- "$cur") ;;
        FORMAT) mapfile -t COMPREPLY < <(compgen -W "bin hex srec" -- "$cur") ;;
        PORT | DEV)
            local names
            names=$(_vertan_devices)
            [ "$kind" = PORT ] && names="COM1 COM2 $names"
            mapfile -t COMPREPLY < <(compgen -W "$names" -- "$cur")
            # A path of its own (a pseudo-terminal's link, say).
            if [[ $cur == */* || $cur == .* || $cur == ~* ]]; then
                compopt -o filenames 2>/dev/null
                mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$cur")
            fi
            ;;
        CHIP)
            local list=(chips --json)
            [ -n "$catalogue" ] && list+=(--catalogue "$catalogue")
            mapfile -t COMPREPLY < <(compgen -W "$("$program" "${list[@]}" 2>/dev/null </dev/null |
                sed -n -E 's/.*"(name|part)":"([^"]*)".*/\2/p')" -- "$cur")
            ;;
        DIR) _vertan_paths -d ;;
        FILE | LOG | PATH) _vertan_paths -f ;;
    esac
}

_vertan() {
    local program=$1 cur=${COMP_WORDS[COMP_CWORD]} prev=
    local -a words=("${COMP_WORDS[@]:0:COMP_CWORD}")
    # "--option=value": bash splits at "=", so the option is two words back.
    if [ "$cur" = = ]; then
        cur= prev=${words[-1]}
    elif [ "${#words[@]}" -ge 2 ] && [ "${words[-1]}" = = ]; then
        prev=${words[-2]}
    elif [ "$COMP_CWORD" -ge 1 ]; then
        prev=${words[-1]}
        [ "$COMP_CWORD" -eq 1 ] && prev=
    fi
    COMPREPLY=()

    local subcommands table sub= catalogue= i w kind
    subcommands=$(_vertan_subcommands "$program")
    table=$(_vertan_options "$program")
    # The subcommand, and the folder of the catalogue that the line names.
    for ((i = 1; i < COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]}
        if [[ $w == -* ]]; then
            kind=$(_vertan_kind "$w" "$table")
            if [ -n "$kind" ]; then
                ((i++))
                [ "${COMP_WORDS[i]}" = = ] && ((i++))
                [ "$w" = --catalogue ] && catalogue=${COMP_WORDS[i]/#\~/$HOME}
            fi
        elif [ -z "$sub" ] && [[ $'\n'$subcommands$'\n' == *$'\n'"$w"$'\n'* ]]; then
            sub=$w
            table=$(_vertan_options "$program" "$sub")
        fi
    done

    if [[ $prev == -* ]]; then
        kind=$(_vertan_kind "$prev" "$table")
        if [ -n "$kind" ]; then
            _vertan_values "$kind"
            return
        fi
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(cut -d' ' -f1 <<<"$table" | tr , ' ')" -- "$cur")
    elif [ -z "$sub" ]; then
        mapfile -t COMPREPLY < <(compgen -W "$subcommands" -- "$cur")
    fi
}

complete -F _vertan vertan vertan-sim
