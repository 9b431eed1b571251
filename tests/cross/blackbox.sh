#!/bin/bash
# A black-box run of the two built programs, the same on every architecture:
# frames in exec and sh mode, statuses, a missing program's line, %q of
# invalid UTF-8, a length with a sign and leading zeros, a 100 MiB input,
# and the client's frame (in the remote command text, the guard on ssh's
# input) and ssh argument vector through a recording ssh.
# The expected bytes are written here once, so every architecture must give
# exactly what the native build gives.
# Usage: blackbox.sh VORND VORN [EMULATOR WORD...]
#   (EMULATOR: e.g. qemu-s390x-static -L /usr/s390x-linux-gnu)
set -u
vornd=$1 vorn=$2
shift 2
emulator=("$@")
here=$(dirname "$0")
. "$here/../packaging/checks.sh"
make_scratch

# The ssh argument vector that vorn uses, one word a line, for host h1: -T,
# the options it pins first (cmd/vorn/ssh/pinned_ssh_options.h), the host, and the
# one sh line that finds vornd, then the frame's word.
sshArguments=$'-T\n-oForkAfterAuthentication=no\n-oSessionType=default\n-oStdinNull=no\n-oRemoteCommand=none'
sshArguments+=$'\n-oPermitLocalCommand=no\n-oClearAllForwardings=yes\nh1\nsh -c \'*\' vornd\n*'

run() { "${emulator[@]}" "$@"; }

# vornd: input (printf format), standard output, standard error, status.
# The client's own cases come after.
while IFS='|' read -r name input out err status; do
    printf -- "$input" >"$scratch/in"
    PATH=/usr/bin:/bin run "$vornd" <"$scratch/in" >"$scratch/out" 2>"$scratch/err"
    expect_eq "vornd, $name: status" "$status" "$?"
    expect_eq "vornd, $name: output" "$(printf "$out")" "$(cat "$scratch/out")"
    expect_eq "vornd, $name: error" "$(printf "$err")" "$(cat "$scratch/err")"
done <<'TABLE'
exec|4:exec,4:echo,3:a b,2:hi,0:,|a b hi\n||0
exec, bytes as they are|4:exec,6:printf,3:%%s.,1:$,1:*,2:\377\376,0:,|$.*.\377\376.||0
sh|2:sh,18:echo $0 $((6 * 7)),0:,|sh 42\n||0
status of sh|2:sh,6:exit 3,0:,|||3
killed by a signal|2:sh,10:kill -9 $$,0:,|||255
frames in order, first failure|4:exec,4:true,0:,2:sh,6:exit 4,0:,2:sh,6:exit 5,0:,|||4
missing program|4:exec,6:nosuch,0:,||vornd: exec: "nosuch": executable file not found in $PATH\n|1
invalid UTF-8 quoted|4:exec,3:a\377b,0:,||vornd: exec: "a\\xffb": executable file not found in $PATH\n|1
control bytes quoted, valid UTF-8 kept|5:mo\té,0:,||vornd: unknown mode "mo\\té"\n|1
sign and leading zeros|+4:exec,04:echo,0000000000000000000002:hi,-0:,|hi\n||0
negative length first|-1:,4:exec,4:true,0:,|||1
no complete frame|4:exec,4:true,|||1
empty input||||1
TABLE

# A 100 MiB input: 105 frames, each printing eight arguments of 128000 bytes
# (the most one argument may hold is 128 KiB); the output must be the
# arguments in order.
python3 - "$scratch" <<'PY'
import hashlib, sys
scratch = sys.argv[1]
digest = hashlib.sha256()
with open(scratch + "/big", "wb") as big:
    for i in range(105):
        words = [(b"%04d" % (i * 8 + j)) * 32000 for j in range(8)]
        for word in words:
            digest.update(word)
        fields = [b"exec", b"printf", b"%s"] + words
        big.write(b"".join(b"%d:%s," % (len(f), f) for f in fields) + b"0:,")
with open(scratch + "/big.sha256", "w") as out:
    out.write(digest.hexdigest() + "\n")
PY
expect_eq "the 100 MiB input is that big" 1 "$(( $(stat -c %s "$scratch/big") > 100 * 1024 * 1024 ))"
PATH=/usr/bin:/bin run "$vornd" <"$scratch/big" 2>"$scratch/err" | sha256sum | cut -d' ' -f1 >"$scratch/big.out"
expect_eq "vornd, 100 MiB input: status" 0 "${PIPESTATUS[0]}"
expect_eq "vornd, 100 MiB input: output" "$(cat "$scratch/big.sha256")" "$(cat "$scratch/big.out")"
expect_eq "vornd, 100 MiB input: error" "" "$(cat "$scratch/err")"

# The client through a recording ssh: its arguments one a line, its input.
mkdir "$scratch/bin"
cat >"$scratch/bin/ssh" <<RECORD
#!/bin/sh
printf '%s\n' "\$@" >"$scratch/ssh.args"
cat >"$scratch/ssh.in"
exit 6
RECORD
chmod +x "$scratch/bin/ssh"
client() { PATH=$scratch/bin:/usr/bin:/bin run "$vorn" "$@" >"$scratch/out" 2>"$scratch/err"; }

guard="109:the frame came in the command's arguments, which this vornd does not read: vorn --install -- HOST replaces it,0:,,"
# The frame of the word behind the finder line: base64 without its padding.
frameOfWord() {
    tail -1 "$scratch/ssh.args" | python3 -c 'import base64, sys
w = sys.stdin.read().strip()
sys.stdout.buffer.write(base64.b64decode(w + "=" * (-len(w) % 4)))'
}

# Words # printf format of the frame they make.
while IFS='#' read -r words frame; do
    eval "set -- $words"
    rm -f "$scratch/ssh.args" "$scratch/ssh.in"
    client "$@"
    expect_eq "vorn $words: status is ssh's" 6 "$?"
    # shellcheck disable=SC2053
    [[ $(cat "$scratch/ssh.args") == $sshArguments ]] ||
        expect_eq "vorn $words: ssh arguments" "$sshArguments" "$(cat "$scratch/ssh.args")"
    printf "$frame" >"$scratch/want.frame"
    frameOfWord >"$scratch/sent.frame"
    expect_true "vorn $words: the frame in the command text" cmp "$scratch/want.frame" "$scratch/sent.frame"
    expect_eq "vorn $words: the guard on ssh's input" "$guard" "$(cat "$scratch/ssh.in")"
    expect_eq "vorn $words: no output" "" "$(cat "$scratch/out")"
    expect_eq "vorn $words: no message" "" "$(cat "$scratch/err")"
done <<'TABLE'
h1 printf '%s|' '$HOME' '*' 'a b'#9:exec-null,6:printf,3:%%s|,5:$HOME,1:*,3:a b,0:,
--sh h1 'echo $((1+2))' '>' out#7:sh-null,19:echo $((1+2)) > out,0:,
h1 $'\xff\xfe' $'tab\there' $'new\nline'#9:exec-null,2:\377\376,8:tab\there,8:new\nline,0:,
h1 echo '' x#15:exec-null+words,14:4:echo,0:,1:x,,0:,
TABLE

client
expect_eq "vorn without arguments: status" 1 "$?"
expect_eq "vorn without arguments: usage line" "Usage: vorn [options] <host> <command> [<arg> ...]" "$(cat "$scratch/err")"
# Over the limit the frame goes on ssh's input, and ssh gets the finder line alone.
# The limit: the finder line's own size (the line behind the host, above).
finder=$(grep -A1 -x h1 "$scratch/ssh.args" | tail -1)
client --command-limit "${#finder}" h1 printf '%s|' '$HOME'
expect_eq "vorn, a frame over the limit: status is ssh's" 6 "$?"
expect_eq "vorn, a frame over the limit: the finder line is the last word" "$finder" "$(tail -1 "$scratch/ssh.args")"
printf '4:exec,6:printf,3:%%s|,5:$HOME,0:,' >"$scratch/want.in"
expect_true "vorn, a frame over the limit: the frame ssh read" cmp "$scratch/want.in" "$scratch/ssh.in"

finish
