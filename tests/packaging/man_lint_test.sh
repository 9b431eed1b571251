#!/bin/bash
# The man pages must format without a single warning in groff, mandoc's
# linter and man itself, and must cover what a user looks for.
# Usage: man_lint_test.sh SOURCE_DIR
set -u
source=$1
. "$(dirname "$0")/checks.sh"
make_scratch

for page in "$source/man/vorn.1" "$source/man/vornd.8"; do
    name=${page##*/}
    expect_eq "groff -ww warnings for $name" "" "$(groff -ww -man -Tutf8 -z "$page" 2>&1)"
    expect_eq "mandoc -Tlint messages for $name" "" "$(mandoc -Tlint "$page" 2>&1)"
    # man formats through its own pipeline (preconv, tbl, nroff); --warnings
    # lets troff's warnings through to standard error.
    HOME=$scratch LC_ALL=C.UTF-8 MANPAGER=cat MANWIDTH=80 man --warnings -l "$page" \
        >"$scratch/$name.txt" 2>"$scratch/$name.err"
    expect_eq "man -l status for $name" 0 "$?"
    expect_eq "man -l warnings for $name" "" "$(cat "$scratch/$name.err")"
done

# Sections each page must have, as man renders their headings.
while read -r name sections; do
    for section in $sections; do
        expect_true "$name has a section ${section//_/ }" \
            grep -qx "${section//_/ }" "$scratch/$name.txt"
    done
done <<'TABLE'
vorn.1   NAME SYNOPSIS DESCRIPTION OPTIONS MODES EXIT_STATUS DIAGNOSTICS SAFETY CAVEATS EXAMPLES SEE_ALSO
vornd.8  NAME SYNOPSIS DESCRIPTION MODES EXIT_STATUS DIAGNOSTICS SAFETY EXAMPLES SEE_ALSO
TABLE

# The messages the programs write appear in the pages word for word, so a
# changed message cannot leave its page behind unnoticed. A long one wraps:
# the rendered page is compared with its blanks and line ends squeezed.
for page in "$scratch"/*.txt; do
    tr -s '[:space:]' ' ' <"$page" >"${page%.txt}.flat"
done
while IFS='|' read -r name message; do
    expect_true "$name documents \"$message\"" grep -qF -- "$message" "$scratch/$name.flat"
done <<'TABLE'
vorn.1|Usage: vorn [options] <host> <command> [<arg> ...]
vorn.1|vorn: unknown option "word"
vorn.1|vorn: unknown option "-s" in "-sh"
vorn.1|vorn: option "-o" needs a value
vorn.1|vorn: write standard output: error
vorn.1|vorn: missing command arguments
vorn.1|vorn: exec: "ssh": executable file not found in $PATH
vorn.1|ssh -T host vornd
vorn.1|vorn: host "host" begins with "-", and ssh would read it as an option
vorn.1|vorn: the command makes a remote command text
vorn.1|"name=value": sh cannot export "name", and --no-vornd sets
vorn.1|vorn: --no-vornd cannot run a program whose name begins with "-"
vorn.1|vorn: --env "name": with -t, or -I from a terminal, the frame travels in the remote command text, where ps shows it on both hosts; to keep the value off every command line, send it with -I from a pipe or a file
vorn.1|vorn: option "-L" listens or tunnels, and vorn runs a command: tunnels are ssh's
vorn.1|vorn: ssh option "ProxyCommand" runs a local program: keep it in your own ssh config, or use -J for a jump host
vorn.1|vorn: ssh option "Foo" is not one vorn passes on
vorn.1|vorn: -F "/dev/stdin": lies in "/proc", whose files the kernel makes up for each reader
vorn.1|vorn passes -F only with /dev/null or a regular file owned by you or root, in directories that only you or root can change
vorn.1|vorn: option "-n" gives the command no input, and -I gives it vorn's: give one of them
vorn.1|vorn: run as the ssh of a vorn: put the real ssh first on vorn's PATH
vorn.1|vornd: not installed on this host (no vornd on the login PATH or in ~/.local/lib/vorn): vorn --install -- HOST puts one there, or call with --no-vornd
vorn.1|vorn: installed vornd 0.1.0 (arm64) in ~/.local/lib/vorn/vornd on h1
vorn.1|vorn: vornd 0.1.0 (arm64) is already in ~/.local/lib/vorn/vornd on h1
vorn.1|vorn: option "--install" takes the host alone: give no command
vorn.1|vorn: option "--install" takes its host behind "--": vorn --install -p 2222 -- h1
vorn.1|vorn: option "option" took "word" for its value, which left "host" as the host and no command
vorn.1|vorn: option "--vornd-dir" needs a directory
vorn.1|vorn: option "--install" takes ssh's options and --vornd-dir; --sh, -I, -n, -t,
vorn.1|at hand; looked for dir/vornd-arch (--vornd-dir DIR names another directory)
vorn.1|has no sha256sum, shasum, openssl or busybox sha256sum to check the upload; nothing was installed
vorn.1|: ~/.local/lib/vorn is not safe to install into: it, ~/.local and ~/.local/lib must each be a directory of the login's own, not a symbolic link, that no one else may write to; nothing was installed
vorn.1|: ~/.local may be written by others than its owner, who could replace vornd: vorn --no-vornd -- host chmod go-w .local mends it; nothing was installed
vorn.1|: ~/.local/lib is a symbolic link, which could be pointed elsewhere: vornd goes only into directories of the login's own; nothing was installed
vorn.1|: ~/.local belongs to another user, who could replace vornd; nothing was installed
vorn.1|: ~/.local is not a directory; nothing was installed
vorn.1|: the home cannot hold vornd: writing in ~/.local/lib/vorn failed (read-only, full or over quota?); nothing was installed
vorn.1|: the home cannot hold vornd: fewer bytes arrived in ~/.local/lib/vorn than were sent (full or over quota?); nothing was installed
vorn.1|: the home cannot hold an executable: vornd in ~/.local/lib/vorn does not run there (mounted noexec?); nothing was installed
vorn.1|: the copy that arrived in ~/.local/lib/vorn has other bytes than were sent; nothing was installed
vorn.1|: HOME is not set for the login; nothing was installed
vorn.1|gave no answer to the install (is sh on the login's PATH?); nothing was installed
vorn.1|: ~/.local/lib/vorn/vornd is a directory; nothing was installed
vornd.8|vornd: exec mode with no args
vornd.8|vornd: mode "mode" comes in the arguments only, never on the input
vornd.8|vornd: the input does not begin with the guard that vorn sends in front of it
vornd.8|vornd: the input ended inside the guard that vorn sends in front of it
vornd.8|vornd: mode "mode" takes one field of words, netstrings from its start to its end
vornd.8|vornd: sh mode with no args
vornd.8|vornd: exec-stdin mode with no args
vornd.8|vornd: sh-stdin mode with no args
vornd.8|vornd: mode "mode" streams the input behind it
vornd.8|vornd: unknown mode "mode"
vornd.8|which may be older than the vorn that sent the frame; vorn --install -- HOST replaces it
vornd.8|runs the command on the input as it is
vornd.8|vornd: no frame in the arguments: the words decode
vornd.8|vornd: read stdin: error
vornd.8|vornd: write standard output: error
vornd.8|vornd: fork/exec path: error
vornd.8|vornd: fork/exec cd /tmp && ls: no such file or directory, was most likely meant as one shell text: vorn --sh
vornd.8|vornd --version | --help
vornd.8|executable file not found in $PATH
vornd.8|4:exec,4:echo,2:hi,0:,
TABLE

finish
