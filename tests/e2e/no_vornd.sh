#!/bin/bash
# vorn --no-vornd through OpenSSH, Dropbear and tinysshd to hosts that have
# no vornd at all (the run's copy is removed before any server starts):
# - exact words: the hostile vector (every byte 1-255, "", "-x", "%self",
#   "!", quotes, newlines, invalid UTF-8) and random words reach the command
#   byte for byte through ten login shells (rbash among them), with each of dash, bash,
#   busybox sh, mksh, posh and ksh93 first on the host's PATH as "sh",
#   and nothing is written in the logins' homes;
# - the rest of a call, through every server and five login shells: status
#   and both streams, ssh's options, sh mode, a program not there (vornd's
#   line and 1, as with vornd),
#   --stdin with 2 MB and no input without it, --env and --cd with blanks,
#   quotes and newlines, and -t in a pseudo-terminal;
# - Dropbear takes a text of the default limit, 9000 bytes, and one byte
#   more is refused before ssh starts.
# Usage: no_vornd.sh VORND VORN ARG_DUMP
set -u
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"
. "$E2E_LIB/servers.sh"

vornd=$(realpath "$1") vorn=$(realpath "$2") arg_dump=$(realpath "$3")
e2e_begin "$(dirname "$vornd")" "$arg_dump"
# The hosts run the command and nothing of ours.
rm -f "$HARNESS_DIR/bin/vornd" "$HARNESS_DIR/bin/vorn"
mkdir -m 755 "$HARNESS_DIR/jobs" "$HARNESS_DIR/sh"
# Every server's login PATH begins with HARNESS_DIR/bin (Dropbear's through
# its overlay): its "sh" leads to HARNESS_DIR/sh/sh, which each phase points
# at another sh, outside the overlay.
ln -s "$HARNESS_DIR/sh/sh" "$HARNESS_DIR/bin/sh"
use_sh() { ln -sfn "$1" "$HARNESS_DIR/sh/sh"; }
use_sh "$(realpath /bin/dash)"

login_shells=(bash dash zsh fish tcsh mksh ksh93 rc rbash)
servers_with_logins "${login_shells[@]}" || exit 1
servers=("${SERVERS[@]}")
# csh is a login shell of its own name, whatever it links to.
if [ "$(id -u)" -eq 0 ]; then
  if [ -x /bin/csh ]; then
    harness_add_user "vorn$$-csh" /bin/csh || exit 1
    servers_allow_shell /bin/csh
    E2E_LOGINS+=("csh vorn$$-csh@$HARNESS_HOST")
  else
    e2e_leave_out shell:csh "login shell csh is not installed" || exit 1
  fi
fi
# Where a job finds a login: "shell user@" by the shell's name.
declare -A prefix_of home_of
for login in "${E2E_LOGINS[@]}"; do
  shell=${login%% *} target=${login#* } prefix= home=$HOME
  if [ "$target" != "${target#*@}" ]; then
    prefix=${target%@*}@ home=$HARNESS_DIR/home/${target%@*}
  fi
  prefix_of[$shell]=$prefix home_of[$shell]=$home
done

# The hostile vector, then random words of any bytes 1-255 (a seed per sh).
words_for() {
  python3 - "$1" <<'EOF_PY'
import random, sys
random.seed(int(sys.argv[1]))
words = [b"", b"-", b"-x", b"--", b"%self", b"%", b"@", b"!", b"!!", b"'", b'"', b"''", b"a b", b"\n",
         b"a\nb\n", b"\\", b"\\n", b"$HOME", b"`id`", b"$(id)", b"*", b"~", b"{a,b}", b"\xff\xfe", b"\xc3\x28",
         b"\xe2\x82\xac", b" lead", b"trail\t", bytes(range(1, 256))]
words += [bytes(random.randrange(1, 256) for _ in range(random.randrange(0, 16))) for _ in range(20)]
sys.stdout.buffer.write(b"".join(w + b"\0" for w in words))
EOF_PY
}

# check_expect_file STATUS FILE [ALLOWED_ERR]: the status, standard output
# as FILE holds it, and standard error empty, or only lines that match the
# regular expression ALLOWED_ERR.
check_expect_file() {
  local bad=0
  [ "$CHECK_STATUS" = "$1" ] || { check_fail "status $CHECK_STATUS, wanted $1"; bad=1; }
  cmp -s "$CHECK_OUT" "$2" || { check_fail "stdout differs from $2:"; check_show "$CHECK_OUT"; bad=1; }
  if [ -s "$CHECK_ERR" ] && { [ -z "${3:-}" ] || grep -Evq -- "$3" "$CHECK_ERR"; }; then
    check_fail "stderr: $(head -c 300 "$CHECK_ERR")"; bad=1
  fi
  [ $bad -eq 0 ] && check_pass
}

# fish gives a login without a locale LC_CTYPE=en_US.UTF-8, which this
# machine lacks, and mksh says so, as it would for any command under fish.
mksh_under_fish='^W: sh: setlocale: '

# exact_job SH SERVER: the words through every login shell of one server.
# One job per server at a time: Dropbear drops connections beyond five
# unauthenticated ones from one address.
exact_job() {
  local sh=$1 server=$2 login shell words allowed
  CHECK_DIR=$HARNESS_DIR/jobs/$sh-$server
  mkdir -m 755 "$CHECK_DIR"
  mapfile -d '' words <"$HARNESS_DIR/words-$sh"
  # sh mode's sh -c is the same sh: the one the phase chose.
  check_run "sh $sh, $server: the host's sh is $sh" "$CHECK_EMPTY" \
    "$vorn" --no-vornd --sh "${prefix_of[bash]}$(servers_host "$server")" 'readlink /proc/$$/exe; exit'
  check_expect 0 "$(readlink "$HARNESS_DIR/sh/sh")"$'\n' ''
  for login in "${E2E_LOGINS[@]}"; do
    shell=${login%% *} allowed=
    [ "$sh,$shell" != mksh,fish ] || allowed=$mksh_under_fish
    check_run "sh $sh, $server, $shell: every word exact" "$CHECK_EMPTY" \
      "$vorn" --no-vornd "${prefix_of[$shell]}$(servers_host "$server")" arg_dump "${words[@]}"
    check_expect_file 0 "$HARNESS_DIR/words-$sh" "$allowed"
  done
  check_summary
}

# call_job SERVER: the rest of a call, through five login shells of one
# server, with dash as sh; and 2 MB through --stdin.
call_job() {
  local server=$1 shell target home label dir value
  CHECK_DIR=$HARNESS_DIR/jobs/calls-$server
  mkdir -m 755 "$CHECK_DIR"
  dir=$'a dir \'q\' "dq"\nline $x '$server value=$'a b\n\'c\' "d" $HOME `id` \\ \xff'
  printf 'unread input\n' >"$CHECK_DIR/input"
  for shell in bash fish tcsh rc rbash; do
    [ -n "${prefix_of[$shell]+x}" ] || continue
    home=${home_of[$shell]} target=${prefix_of[$shell]}$(servers_host "$server") label="$server, $shell"
    mkdir -m 755 "$home/$dir"
    check_run "$label: status and both streams, with ssh's options" "$CHECK_EMPTY" \
      "$vorn" --no-vornd -o ConnectTimeout=60 -o BatchMode=yes "$target" \
      sh -c 'printf "out %s\n" "$1"; printf "err %s\n" "$2" >&2; exit 7' sh "o 'u' t" 'e "r" r'
    check_expect 7 $'out o \'u\' t\n' $'err e "r" r\n'
    check_run "$label: sh mode runs the joined words through sh -c" "$CHECK_EMPTY" \
      "$vorn" --no-vornd --sh "$target" 'printf "[%s]" "$0" "a b"; echo;' 'exit 3'
    check_expect 3 $'[sh][a b]\n' ''
    check_run "$label: a program that is not there" "$CHECK_EMPTY" "$vorn" --no-vornd "$target" no-such-program-x
    check_expect 1 '' $'vornd: exec: "no-such-program-x": executable file not found in $PATH\n'
    check_run "$label: without --stdin the command reads an empty input" "$CHECK_DIR/input" \
      "$vorn" --no-vornd "$target" sh -c 'cat; echo read'
    check_expect 0 $'read\n' ''
    check_run "$label: --env and --cd with blanks, quotes and newlines" "$CHECK_EMPTY" \
      "$vorn" --no-vornd --env "A=$value" --env B= --cd "$dir" "$target" \
      sh -c 'printf "[%s]" "$A" "${B-unset}" "$(/bin/pwd -P)"'
    check_expect 0 "[$value][][$home/$dir]" ''
    # A sh started by the command would set PWD right itself: printenv shows
    # what the command was given.
    check_run "$label: PWD is the directory" "$CHECK_EMPTY" "$vorn" --no-vornd --cd "$dir" "$target" printenv PWD
    check_expect 0 "$home/$dir"$'\n' ''
    check_run "$label: a --cd that is not there runs nothing" "$CHECK_EMPTY" \
      "$vorn" --no-vornd --cd "not here" "$target" touch made
    check_expect_match 1 '' 'not here'
    CHECK_NAME="$label: nothing was made"
    if [ -e "$home/made" ]; then check_fail "the command ran"; else check_pass; fi
    check_run "$label: -t gives the command the terminal" "$CHECK_EMPTY" \
      python3 "$E2E_LIB/no_vornd_pty.py" 'tty [a b'"'"'c]' $'typed\r' \
      "$vorn" --no-vornd -t "$target" \
      sh -c 'test -t 0 && test -t 1 && printf "tty [%s]\n" "$1"; read l; printf "read [%s]\n" "$l"' sh "a b'c"
    if [ "$CHECK_STATUS" = 0 ] && tr -d '\r' <"$CHECK_OUT" | grep -qx 'read \[typed\]'; then
      check_pass
    else
      check_fail "status $CHECK_STATUS, the terminal showed:"; check_show "$CHECK_OUT"; cat "$CHECK_ERR"
    fi
  done
  check_run "$server: --stdin gives the command 2 MB" "$HARNESS_DIR/big" \
    "$vorn" --no-vornd -I "${prefix_of[bash]}$(servers_host "$server")" cat
  check_expect_file 0 "$HARNESS_DIR/big"
  check_summary
}

run_jobs() {
  local background=() name
  while [ $# -ge 2 ]; do
    "$1" ${2//,/ } >"$HARNESS_DIR/jobs/$1-${2//,/-}.log" 2>&1 &
    background+=($! "$HARNESS_DIR/jobs/$1-${2//,/-}.log")
    shift 2
  done
  check_jobs_wait "${background[@]}"
}

echo "set up after $SECONDS s"
failed=0
: >"$HARNESS_DIR/before-calls"
seed=1
for sh in dash bash busybox mksh posh ksh93; do
  path=$(realpath "$(command -v "$sh")") || { echo "FAIL sh $sh is not installed"; failed=1; continue; }
  use_sh "$path"
  words_for "$seed" >"$HARNESS_DIR/words-$sh"
  seed=$((seed + 1))
  jobs=()
  for server in "${servers[@]}"; do jobs+=(exact_job "$sh,$server"); done
  run_jobs "${jobs[@]}" || failed=1
  echo "sh $sh done after $SECONDS s"
done
use_sh "$(realpath /bin/dash)"
# Nothing was written on the hosts: the homes of the logins whose shells
# keep no files of their own hold nothing newer than the calls.
CHECK_DIR=$HARNESS_DIR/jobs/written
mkdir -m 755 "$CHECK_DIR"
for shell in dash bash; do
  [ -n "${prefix_of[$shell]:-}" ] || continue
  CHECK_NAME="$shell: nothing written in the login's home"
  written=$(find "${home_of[$shell]}" -newer "$HARNESS_DIR/before-calls")
  if [ -z "$written" ]; then check_pass; else check_fail "written: $written"; fi
done

head -c 2097152 /dev/urandom >"$HARNESS_DIR/big"
jobs=()
for server in "${servers[@]}"; do jobs+=(call_job "$server"); done
run_jobs "${jobs[@]}" || failed=1

# The limit: the size of a text comes from the refusal of a limit of 1.
CHECK_DIR=$HARNESS_DIR/jobs/limit
mkdir -m 755 "$CHECK_DIR"
mkdir -m 755 "$CHECK_DIR/fake"
printf '#!/bin/sh\n: >"%s/ssh-started"\nexit 99\n' "$CHECK_DIR" >"$CHECK_DIR/fake/ssh"
chmod 755 "$CHECK_DIR/fake/ssh"
# Dropbear's when it runs: the default limit is what it takes.
limit_server=sshd
! servers_started dropbear || limit_server=dropbear
target=${prefix_of[bash]}$(servers_host "$limit_server")
# The size of a text, from the refusal of a limit of 1; the word grows
# until its text is 9000 bytes (each cut into a further word adds a blank).
text_size() {
  "$vorn" --no-vornd --command-limit 1 "$target" echo "$1" 2>&1 | sed -n 's/.* text of \([0-9]*\) bytes.*/\1/p'
}
long=x
for i in 1 2 3 4 5; do
  size=$(text_size "$long")
  if [ "$size" -lt 9000 ]; then
    long+=$(printf "%$((9000 - size))s" '' | tr ' ' x)
  elif [ "$size" -gt 9000 ]; then
    long=${long:0:$((${#long} - size + 9000))}
  fi
done
CHECK_NAME="a word that makes a text of exactly 9000 bytes"
if [ "$size" = 9000 ]; then check_pass; else check_fail "the text is $size bytes"; fi
check_run "$limit_server takes a text of 9000 bytes, the default limit" "$CHECK_EMPTY" \
  "$vorn" --no-vornd "$target" echo "$long"
check_expect 0 "$long"$'\n' ''
check_run "one byte more is refused before ssh starts" "$CHECK_EMPTY" \
  env PATH="$CHECK_DIR/fake:$PATH" "$vorn" --no-vornd "$target" echo "${long}x"
check_expect 1 '' "vorn: the command makes a remote command text of 9001 bytes, over the limit of 9000 (--command-limit raises it)"$'\n'
CHECK_NAME="no ssh was started for it"
if [ -e "$CHECK_DIR/ssh-started" ]; then check_fail "ssh ran"; else check_pass; fi
# The same PATH, and the text within the limit: that ssh is the one started.
check_run "within the limit the same PATH's ssh starts" "$CHECK_EMPTY" \
  env PATH="$CHECK_DIR/fake:$PATH" "$vorn" --no-vornd "$target" echo "$long"
CHECK_NAME="$CHECK_NAME: status 99 from the fake ssh"
if [ "$CHECK_STATUS" = 99 ] && [ -e "$CHECK_DIR/ssh-started" ]; then check_pass; else check_fail "status $CHECK_STATUS"; fi
check_summary || failed=1
e2e_report_left_out
[ $failed -eq 0 ]
