#!/bin/bash
# The options the man pages list are the options the programs take, and no
# others: for vorn, the SYNOPSIS, the tags of OPTIONS, the lines of --help
# and the option table of cmd/vorn/command_line.cc name the same set; for
# vornd, its SYNOPSIS, its --help and cmd/vornd/daemon_information.cc. The
# README's usage block is vorn --help's output, line for line.
# Usage: man_options_test.sh SOURCE_DIR VORN VORND
set -u
source=$1 vorn=$2 vornd=$3
. "$(dirname "$0")/checks.sh"
make_scratch

# options_in: the option words in standard input, one a line, sorted: each
# -x or --word, a group of short flags ("-4Cv") as one word per letter.
options_in() {
    grep -oE -- '(^|[^A-Za-z0-9-])--?[A-Za-z0-9][A-Za-z0-9-]*|(^|[ [|(,])--( |$|\]|,)' |
        sed -E 's/^[^-]*//; s/[] ,]*$//' |
        while IFS= read -r word; do
            case $word in
            --*) printf '%s\n' "$word" ;;
            -?*) for ((i = 1; i < ${#word}; i++)); do printf -- '-%s\n' "${word:i:1}"; done ;;
            esac
        done | LC_ALL=C sort -u
}

# The troff source of a section, escapes for the minus and the quotes undone.
section() {
    sed -n "/^\.SH $2\$/,/^\.SH /p" "$1" | sed '1d;$d' | sed -e 's/\\-/-/g' -e 's/\\(dq/"/g' -e 's/\\(aq/'"'"'/g'
}

# vorn(1): the SYNOPSIS.
section "$source/man/vorn.1" SYNOPSIS | grep -v '^\.IR\? "\?ssh options' | options_in >"$scratch/synopsis"
# vorn(1): each tag of OPTIONS, the line behind a .TP.
section "$source/man/vorn.1" OPTIONS | awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' | options_in >"$scratch/tags"
# vorn --help: the option at the front of each line that lists one.
"$vorn" --help | grep -E '^  -' | sed -E 's/^  (([-][^ ]*|,| )+).*/\1/; s/(  .*)//' |
    sed -E 's/ [A-Z]+( |$)/ /g' | options_in >"$scratch/help"
# The option table of the code: the long words compared, ssh's letters, and
# the letters vorn reads for itself.
code=$source/cmd/vorn/command_line.cc
{
    grep -oE '(word|name) == "--?[a-z-]*"' "$code" | grep -oE '"[^"]*"' | tr -d '"'
    for constant in kSshFlags kSshValued; do
        sed -nE "s/.*$constant = \"([^\"]*)\".*/\1/p" "$code" | grep -o . | sed 's/^/-/'
    done
    grep -oE "flag == '.'" "$code" | grep -oE "'.'" | tr -d "'" | sed 's/^/-/'
} | LC_ALL=C sort -u >"$scratch/code"

for kind in synopsis tags help; do
    expect_eq "vorn: the options of $kind against the code's option table" \
        "$(cat "$scratch/code")" "$(cat "$scratch/$kind")"
done
# A check that reads nothing cannot pass: the table holds vorn's own and ssh's.
expect_true "the code's table was read" grep -qx -- '--no-vornd' "$scratch/code"
expect_true "the code's table holds ssh's letters" grep -qx -- '-J' "$scratch/code"

# vornd(8) against vornd --help and the words it answers.
section "$source/man/vornd.8" SYNOPSIS | options_in >"$scratch/vornd-synopsis"
"$vornd" --help | grep -E '^  -' | options_in >"$scratch/vornd-help"
grep -oE 'words.front\(\) == "--?[a-z-]*"' "$source/cmd/vornd/daemon_information.cc" | grep -oE '"[^"]*"' |
    tr -d '"' | LC_ALL=C sort -u >"$scratch/vornd-code"
expect_true "vornd's words were read" grep -qx -- '--version' "$scratch/vornd-code"
for kind in synopsis help; do
    expect_eq "vornd: the options of its $kind against the words it answers" \
        "$(cat "$scratch/vornd-code")" "$(cat "$scratch/vornd-$kind")"
done

# The README's first block is what vorn --help prints, whole.
readme_usage=$(awk '/^```/ { if (inside) exit; inside = 1; next } inside' "$source/README.md")
expect_eq "the README's usage block is vorn --help's output" "$("$vorn" --help)" "$readme_usage"

finish
