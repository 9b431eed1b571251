#!/bin/bash
# Loads the completion for vorn of one shell (bash, zsh or fish) with a
# made-up home directory and checks what it offers for a table of command
# lines, the same table for every shell. zsh's runs in a real interactive
# zsh on a pseudo-terminal (zsh/zpty), fish's through "complete -C".
# Usage: completion_test.sh SOURCE_DIR [bash|zsh|fish]
set -u
source=$1 shell=${2:-bash}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/checks.sh"
make_scratch

export HOME=$scratch/home
# fish keeps its variables and history under these: inside the scratch too.
export XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache
mkdir -p "$HOME/.ssh"
# Tabs, "=", several names on a line, patterns and negations.
cat >"$HOME/.ssh/config" <<'CONFIG'
Host alpha beta
    HostName 192.0.2.1
  host	gamma
HOST=delta
Host *.example.org web?? !bad alphanumeric
Hostname ignored.example
Match host epsilon
Include other.conf
# Host commented
Host $(touch pwned) `touch pwned` semi;colon quo'te
CONFIG
cat >"$HOME/.ssh/known_hosts" <<'KNOWN'
alpine,192.0.2.7 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJunk
|1|Zm9vYmFy|YmF6cXV4 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJunk
[alpaca]:2222 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJunk
@cert-authority *.corp ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJunk
@revoked apex ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJunk
# alder ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJunk
beta ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJunk
KNOWN

# A name that a shell would expand must stay text: were it run, the file
# would appear here.
cd "$scratch" || exit 1
# Files for the values of -F and -i.
mkdir files && touch files/config files/key

# complete_line WORD...: the words of a command line, the last being the one
# under the cursor; prints what the completion offers, one a line.
case $shell in
bash)
    . "$source/completion/vorn"
    expect_eq "the completion is registered for vorn" "complete -F _vorn vorn" "$(complete -p vorn)"
    # bash hands the completion a line split at the "=" and ":" of
    # COMP_WORDBREAKS too ("Port=1" as "Port" "=" "1"), and the line itself.
    complete_line() {
        local word
        COMP_WORDS=()
        for word in "$@"; do
            [[ -z $word ]] && COMP_WORDS+=("")
            while [[ $word =~ ^([^=:]*)([=:]+)(.*)$ ]]; do
                [[ -n ${BASH_REMATCH[1]} ]] && COMP_WORDS+=("${BASH_REMATCH[1]}")
                COMP_WORDS+=("${BASH_REMATCH[2]}")
                word=${BASH_REMATCH[3]}
            done
            [[ -n $word ]] && COMP_WORDS+=("$word")
        done
        printf -v COMP_LINE '%s ' "$@"
        COMP_LINE=${COMP_LINE% }
        COMP_POINT=${#COMP_LINE}
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=(unchanged)
        _vorn vorn "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}"
    }
    ;;
zsh)
    # The lines are typed into an interactive zsh with the completion system
    # loaded from the source tree; Tab runs the completion with every match
    # inserted, and the line is printed back between markers. One zsh types
    # every line of the table (zsh_lines, filled below), since starting
    # the completion system takes a while.
    declare -A zshOffers
    zsh_lines() {
        local offers= line
        while IFS= read -r line; do
            if [[ $line == '<end>' ]]; then
                zshOffers[${1}]=${offers%$'\n'}
                offers=
                shift
            else
                offers+=$line$'\n'
            fi
        done < <(timeout 120 zsh -f "$here/zsh_complete.zsh" "$source/completion" "$@")
    }
    complete_line() {
        local line
        printf -v line '%s ' "$@"
        line=${line% }
        [[ -v zshOffers[$line] ]] || zsh_lines "$line"
        printf '%s' "${zshOffers[$line]-(zsh gave no answer)}"
    }
    ;;
fish)
    complete_line() {
        local line
        printf -v line '%s ' "$@"
        line=${line% }
        fish --no-config -c 'source $argv[1]; complete -C$argv[2]' "$source/completion/vorn.fish" "$line" |
            cut -f1
    }
    ;;
*)
    echo "unknown shell $shell" >&2
    exit 2
    ;;
esac

# Command line (words split at blanks; '' is an empty word) | offers (blank-separated).
table=$(cat <<'TABLE'
vorn ''|192.0.2.7 alpha alphanumeric alpine apex beta delta gamma
vorn al|alpha alphanumeric alpine
vorn alp|alpha alphanumeric alpine
vorn b|beta
vorn z|
vorn root@al|root@alpha root@alphanumeric root@alpine
vorn -|--sh --stdin --vornd --no-vornd --env --cd --command-limit --install --vornd-dir -I -t -n -o -p -l -i -F -J -v -q -C -T -4 -6 -A -a -X -x -Y -y -K -k -g -M -B -b -c -e -m -S -2 --help -h --version -V --
vorn --|--sh --stdin --vornd --no-vornd --env --cd --command-limit --install --vornd-dir --help --version --
vorn --s|--sh --stdin
vorn --st|--stdin
vorn --h|--help
vorn --v|--vornd --vornd-dir --version
vorn --vo|--vornd --vornd-dir
vorn --in|--install
vorn -p22|
vorn --sh ''|192.0.2.7 alpha alphanumeric alpine apex beta delta gamma
vorn --sh g|gamma
vorn --sh -|--sh --stdin --vornd --no-vornd --env --cd --command-limit --install --vornd-dir -I -t -n -o -p -l -i -F -J -v -q -C -T -4 -6 -A -a -X -x -Y -y -K -k -g -M -B -b -c -e -m -S -2 --help -h --version -V --
vorn -I g|gamma
vorn --stdin --sh -I b|beta
vorn -vvv -4 -C g|gamma
vorn -G ''|192.0.2.7 alpha alphanumeric alpine apex beta delta gamma
vorn -o ''|
vorn -o P|
vorn -o -|
vorn -o Port=2222 ''|192.0.2.7 alpha alphanumeric alpine apex beta delta gamma
vorn -o Port=2222 al|alpha alphanumeric alpine
vorn -o -- g|gamma
vorn -o Port=2222 -|--sh --stdin --vornd --no-vornd --env --cd --command-limit --install --vornd-dir -I -t -n -o -p -l -i -F -J -v -q -C -T -4 -6 -A -a -X -x -Y -y -K -k -g -M -B -b -c -e -m -S -2 --help -h --version -V --
vorn -oPort=2222 g|gamma
vorn -Io ''|
vorn -Io Port=1 g|gamma
vorn -IoPort=1 g|gamma
vorn -o Port=1 -- -|
vorn -o Port=1 -- d|delta
vorn -p ''|
vorn -p 2|
vorn -p -|
vorn -p 2222 ''|192.0.2.7 alpha alphanumeric alpine apex beta delta gamma
vorn -p 2222 al|alpha alphanumeric alpine
vorn -p 2222 -|--sh --stdin --vornd --no-vornd --env --cd --command-limit --install --vornd-dir -I -t -n -o -p -l -i -F -J -v -q -C -T -4 -6 -A -a -X -x -Y -y -K -k -g -M -B -b -c -e -m -S -2 --help -h --version -V --
vorn -p2222 ''|192.0.2.7 alpha alphanumeric alpine apex beta delta gamma
vorn -p2222 al|alpha alphanumeric alpine
vorn -4p ''|
vorn -4p -|
vorn -4p 2222 g|gamma
vorn -4p2222 g|gamma
vorn -pv g|gamma
vorn -vp ''|
vorn -p -- g|gamma
vorn -l ''|
vorn -l u|
vorn -l user b|beta
vorn -l user -p 2222 g|gamma
vorn -F files/c|files/config
vorn -F files/config g|gamma
vorn -i files/k|files/key
vorn -vi files/k|files/key
vorn -E files/c|
vorn -S files/c|files/config
vorn -qCTn2 g|gamma
vorn -Te none g|gamma
vorn -Cc aes128-ctr g|gamma
vorn -G -|--sh --stdin --vornd --no-vornd --env --cd --command-limit --install --vornd-dir -I -t -n -o -p -l -i -F -J -v -q -C -T -4 -6 -A -a -X -x -Y -y -K -k -g -M -B -b -c -e -m -S -2 --help -h --version -V --
vorn -J ''|192.0.2.7 alpha alphanumeric alpine apex beta delta gamma
vorn -J al|alpha alphanumeric alpine
vorn -J root@al|root@alpha root@alphanumeric root@alpine
vorn -J alpha,b|alpha,beta
vorn -4J alpha,root@g|alpha,root@gamma
vorn -J alpha g|gamma
vorn -J alpha ''|192.0.2.7 alpha alphanumeric alpine apex beta delta gamma
vorn --vornd ''|
vorn --vornd /u|
vorn --vornd /usr/lib/vorn/vornd g|gamma
vorn --vornd /usr/lib/vorn/vornd -|--sh --stdin --vornd --no-vornd --env --cd --command-limit --install --vornd-dir -I -t -n -o -p -l -i -F -J -v -q -C -T -4 -6 -A -a -X -x -Y -y -K -k -g -M -B -b -c -e -m -S -2 --help -h --version -V --
vorn --vornd=|
vorn --vornd=/opt/vornd ''|192.0.2.7 alpha alphanumeric alpine apex beta delta gamma
vorn --vornd=/opt/vornd g|gamma
vorn --e|--env
vorn --c|--cd --command-limit
vorn --com|--command-limit
vorn --env ''|
vorn --env A=1 g|gamma
vorn --env A --env B=2 g|gamma
vorn --env=A=1 g|gamma
vorn --cd ''|
vorn --cd /srv g|gamma
vorn --cd=/srv g|gamma
vorn --command-limit ''|
vorn --command-limit 2|
vorn --command-limit 20000 ''|192.0.2.7 alpha alphanumeric alpine apex beta delta gamma
vorn --command-limit 20000 g|gamma
vorn --command-limit 20000 -|--sh --stdin --vornd --no-vornd --env --cd --command-limit --install --vornd-dir -I -t -n -o -p -l -i -F -J -v -q -C -T -4 -6 -A -a -X -x -Y -y -K -k -g -M -B -b -c -e -m -S -2 --help -h --version -V --
vorn --command-limit=20000 g|gamma
vorn --command-limit=|
vorn -t g|gamma
vorn -tt g|gamma
vorn -t -t b|beta
vorn -tI g|gamma
vorn -vt g|gamma
vorn -tp ''|
vorn -tp 22 g|gamma
vorn -tp22 g|gamma
vorn -t --command-limit 20000 -I g|gamma
vorn --verbose d|delta
vorn -- -|
vorn -- g|gamma
vorn --sh -- d|delta
TABLE
)
# Behind the host, the command's words: bash offers, as for ssh, the names
# of commands for the first (here those of a PATH of the test's own), and
# for a later word with a "/" the host's paths (tests/e2e/user_prefix.sh,
# through a real server); a later word without one gets nothing, and zsh
# and fish offer nothing behind the host. vorn refuses -L and -D; read as
# flags here, their next word is the host.
# Command line | bash offers | zsh and fish offer.
behind=$(cat <<'TABLE'
vorn alpha vornt|vorntest-one vorntest-two|
vorn alpha vorntest-t|vorntest-two|
vorn alpha -- vornt|vorntest-one vorntest-two|
vorn -p 2222 alpha vornt|vorntest-one vorntest-two|
vorn -t -I alpha vornt|vorntest-one vorntest-two|
vorn -- alpha vornt|vorntest-one vorntest-two|
vorn --sh -o Port=1 alpha vornt|vorntest-one vorntest-two|
vorn alpha vorntest-one vornt||
vorn -L 8080:localhost:80 vornt|vorntest-one vorntest-two|
vorn -D 1080 vornt|vorntest-one vorntest-two|
vorn alpha vorntest-one -|
vorn alpha vorntest-one ''||
vorn alpha -o ''||
vorn alpha -p ''||
vorn alpha -F files/c||
vorn alpha -I vornt||
vorn --sh alpha ls ''||
TABLE
)
mkdir -m 755 "$scratch/bin"
for name in vorntest-one vorntest-two; do
    printf '#!/bin/sh\n' >"$scratch/bin/$name" && chmod 755 "$scratch/bin/$name"
done
PATH=$scratch/bin:$PATH
while IFS='|' read -r line bashOffers otherOffers; do
    if [[ $shell == bash ]]; then
        table+=$'\n'"$line|$bashOffers"
    else
        table+=$'\n'"$line|$otherOffers"
    fi
done <<<"$behind"
# command_line LINE: the words of a table line, as the shell gets them.
command_line() {
    read -r -a words <<<"$1"
    words=("${words[@]/#\'\'/}")
}
if [[ $shell == zsh ]]; then
    typed=()
    while IFS='|' read -r line offers; do
        command_line "$line"
        printf -v line '%s ' "${words[@]}"
        typed+=("${line% }")
    done <<<"$table"
    zsh_lines "${typed[@]}"
fi
while IFS='|' read -r line offers; do
    command_line "$line"
    expected=$(printf '%s\n' $offers)
    actual=$(complete_line "${words[@]}")
    # How a shell lists its matches is its own business, except in bash.
    if [[ $shell != bash ]]; then
        expected=$(LC_ALL=C sort <<<"$expected")
        actual=$(LC_ALL=C sort <<<"$actual")
    fi
    expect_eq "$shell: completions of \"$line\"" "$expected" "$actual"
done <<<"$table"
expect_true "a host name is never run as a command" test ! -e "$scratch/pwned"

# Without ssh files there are no hosts, and no error either.
rm -r "$HOME/.ssh"
expect_eq "completions without ssh files" "" "$(complete_line vorn a 2>&1)"

finish
