#!/bin/bash
# Builds the Debian packages from a configured and built tree, unpacks them
# into a throwaway root and runs the programs installed there.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$1 source=$2
. "$(dirname "$0")/checks.sh"
make_scratch

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAIL cpack did not build the packages" >&2
    exit 1
fi

# The version and date the build took (cmake/version.cmake).
version=$(sed -n 1p "$build/VERSION")
date=$(sed -n 2p "$build/VERSION")
arch=$(dpkg --print-architecture)
vornDeb=$scratch/out/vorn_${version}_${arch}.deb
vorndDeb=$scratch/out/vornd_${version}_${arch}.deb
expect_eq "the packages cpack made" \
    "$(printf '%s\n' "$vornDeb" "$vorndDeb")" "$(ls "$scratch"/out/*.deb)"
[[ -f $vornDeb && -f $vorndDeb ]] || finish

# Control fields: package name, field, expected value ("" for an absent field).
while read -r deb field expected; do
    [[ $expected == '-' ]] && expected=
    actual=$(dpkg-deb -f "$scratch/out/${deb}_${version}_${arch}.deb" "$field")
    expect_eq "$deb $field" "$expected" "$actual"
done <<'TABLE'
vorn   Package      vorn
vorn   Depends      openssh-client | ssh-client
vorn   Pre-Depends  -
vornd  Package      vornd
vornd  Depends      -
vornd  Pre-Depends  -
vornd  Recommends   -
vorn   Suggests     parallel
vorn   Source       vorn
vornd  Source       vorn
TABLE
# The static programs carry glibc and gcc's libraries: the versions linked.
libcVersion=$(dpkg-query -W -f='${source:Version}' "libc6-dev:$arch")
gccSource=$(dpkg-query -W -f='${source:Package}' "$(dpkg -S "$(realpath "$(g++ -print-file-name=libstdc++.a)")" | cut -d: -f1,2)")
gccVersion=$(dpkg-query -W -f='${source:Version}' "$(dpkg -S "$(realpath "$(g++ -print-file-name=libstdc++.a)")" | cut -d: -f1,2)")
for deb in "$vornDeb" "$vorndDeb"; do
    expect_eq "${deb##*/}: Built-Using" "glibc (= $libcVersion), $gccSource (= $gccVersion)" \
        "$(dpkg-deb -f "$deb" Built-Using)"
done
expect_eq "dpkg-deb -I shows the client's dependency" \
    " Depends: openssh-client | ssh-client" "$(dpkg-deb -I "$vornDeb" | grep '^ Depends:')"
expect_eq "dpkg-deb -I shows no dependency for the daemon" \
    "" "$(dpkg-deb -I "$vorndDeb" | grep -i 'depends:')"

# Each package holds exactly its own files.
listing() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort; }
expect_eq "files of vorn" "$(printf '%s\n' \
    ./usr/bin/vorn \
    ./usr/bin/vorn-sh \
    ./usr/lib/vorn/vornd-"$arch" \
    ./usr/share/bash-completion/completions/vorn \
    ./usr/share/doc/vorn/changelog.gz \
    ./usr/share/doc/vorn/copyright \
    ./usr/share/fish/vendor_completions.d/vorn.fish \
    ./usr/share/lintian/overrides/vorn \
    ./usr/share/man/man1/vorn-sh.1.gz \
    ./usr/share/man/man1/vorn.1.gz \
    ./usr/share/zsh/vendor-completions/_vorn)" "$(listing "$vornDeb")"
expect_eq "files of vornd" "$(printf '%s\n' \
    ./usr/bin/vornd \
    ./usr/share/doc/vornd/changelog.gz \
    ./usr/share/doc/vornd/copyright \
    ./usr/share/lintian/overrides/vornd \
    ./usr/share/man/man8/vornd.8.gz)" "$(listing "$vorndDeb")"
expect_eq "lintian on both packages" "" \
    "$(lintian --fail-on error,warning "$vornDeb" "$vorndDeb" 2>&1 | grep -v 'running with root privileges')"

root=$scratch/root
dpkg-deb -x "$vornDeb" "$root"
dpkg-deb -x "$vorndDeb" "$root"

# The man pages are the sources with the build's version and date in the
# .TH line, compressed without a name or time stamp.
for page in man1/vorn.1 man8/vornd.8; do
    gz=$root/usr/share/man/$page.gz
    expect_eq "$page.gz unpacks to the source page, but for its .TH line" \
        "$(sed 1d "$source/man/${page#*/}")" "$(gzip -dc "$gz" | sed 1d)"
    expect_eq "$page.gz says the version and date" "$date \"vorn $version\"" \
        "$(gzip -dc "$gz" | sed -n '1s/^\.TH [^ ]* [0-9] \([^ ]* "[^"]*"\).*/\1/p')"
    expect_eq "$page.gz carries no file name or time (gzip -n)" \
        "00000000" "$(od -An -tx1 -j4 -N4 "$gz" | tr -d ' \n')"
done

# The daemon must copy to any Linux host: no program interpreter, no
# shared library.
vornd=$root/usr/bin/vornd
expect_eq "vornd has no program interpreter" "" "$(readelf -lW "$vornd" | grep -i 'interpreter')"
expect_eq "vornd needs no shared library" "" "$(readelf -dW "$vornd" | grep NEEDED)"

# The client package carries this build's vornd for vorn --install, the
# very program of the vornd package, and says so; the build tree has it too,
# for a vorn run from there.
atHand=$root/usr/lib/vorn/vornd-$arch
expect_true "the vornd at hand in the vorn package is the vornd package's" cmp "$atHand" "$vornd"
expect_eq "the vornd at hand is executable by all" "-rwxr-xr-x" \
    "$(dpkg-deb -c "$vornDeb" | awk -v f="./usr/lib/vorn/vornd-$arch" '$6 == f { print $1 }')"
expect_true "the build tree's vornd at hand is the packaged one" cmp "$build/lib/vorn/vornd-$arch" "$vornd"
expect_eq "the vorn package says which vornds it carries" \
    " each of these architectures: $arch." "$(dpkg-deb -f "$vornDeb" Description | grep 'architectures:')"

# A plain install under /usr/local: the zsh completion where that zsh looks,
# and none of lintian's overrides, which belong to the .deb alone.
cmake --install "$build" --prefix "$scratch/local" >/dev/null
expect_eq "files of an install under a prefix of its own" "$(printf '%s\n' \
    bin/vorn \
    bin/vorn-sh \
    bin/vornd \
    lib/vorn/vornd-"$arch" \
    share/bash-completion/completions/vorn \
    share/doc/vorn/changelog.gz \
    share/doc/vorn/copyright \
    share/doc/vornd/changelog.gz \
    share/doc/vornd/copyright \
    share/fish/vendor_completions.d/vorn.fish \
    share/man/man1/vorn-sh.1.gz \
    share/man/man1/vorn.1.gz \
    share/man/man8/vornd.8.gz \
    share/zsh/site-functions/_vorn)" "$(cd "$scratch/local" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
expect_true "the installed vornd is the packaged one" cmp "$scratch/local/bin/vornd" "$vornd"
expect_true "the installed vornd at hand is the packaged one" cmp "$scratch/local/lib/vorn/vornd-$arch" "$vornd"

# The packaged programs are stripped, and name their symbols, which the
# debug component holds by build id: gdb finds the functions and lines.
debug=$scratch/debug
cmake --install "$build" --prefix "$debug/usr" --component debug >/dev/null
for program in "$vornd" "$root/usr/bin/vorn"; do
    name=${program##*/}
    expect_eq "$name is stripped" "" "$(readelf -SW "$program" | grep -E ' \.(symtab|debug_info) ')"
    id=$(readelf -n "$program" | sed -n 's/^ *Build ID: //p')
    symbols=$debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    expect_true "$name has a build id" test -n "$id"
    expect_true "the debug component has $name's symbols by build id" test -s "$symbols"
    expect_eq "$name links to its symbols" "${id:2}.debug" \
        "$(readelf -p .gnu_debuglink "$program" 2>/dev/null | sed -n 's/^ *\[ *0\] *//p')"
    expect_true "the symbols of $name have its debug information" \
        sh -c "readelf -SW '$symbols' | grep -q ' \.debug_info '"
    expect_true "gdb finds the source line of $name's main" sh -c "gdb -nx -batch \
        -iex 'set debug-file-directory $debug/usr/lib/debug' -ex 'info line main' '$program' 2>&1 |
        grep -q 'cmd/$name/main.cc'"
done

# The installed daemon: input, expected standard output, error and status.
while IFS='|' read -r input out err status; do
    printf '%s' "$input" | "$vornd" >"$scratch/out.txt" 2>"$scratch/err.txt"
    actual=$?
    expect_eq "vornd fed $input: status" "$status" "$actual"
    expect_eq "vornd fed $input: output" "$out" "$(cat "$scratch/out.txt")"
    expect_eq "vornd fed $input: error" "$err" "$(cat "$scratch/err.txt")"
done <<'TABLE'
4:exec,4:echo,2:hi,0:,|hi||0
2:sh,6:exit 3,0:,|||3
4:exec,6:nosuch,0:,||vornd: exec: "nosuch": executable file not found in $PATH|1
|||1
TABLE

# The installed client: misuse, and a whole run through an ssh stand-in that
# starts the installed vornd for the host, as a remote ssh server would.
vorn=$root/usr/bin/vorn
"$vorn" >"$scratch/out.txt" 2>"$scratch/err.txt"
expect_eq "vorn without arguments: status" 1 "$?"
expect_eq "vorn without arguments: usage line" \
    "Usage: vorn [options] <host> <command> [<arg> ...]" "$(cat "$scratch/err.txt")"
expect_eq "vorn without arguments: output" "" "$(cat "$scratch/out.txt")"
"$vorn" --version >"$scratch/out.txt" 2>"$scratch/err.txt"
expect_eq "vorn --version: status" 0 "$?"
expect_eq "vorn --version: the package's version" "vorn $version" "$(cat "$scratch/out.txt")"
expect_eq "vorn --version: no message" "" "$(cat "$scratch/err.txt")"

mkdir "$scratch/fakebin"
cat >"$scratch/fakebin/ssh" <<FAKE
#!/bin/sh
# Called as: ssh -T PINNED-OPTION... HOST LINE WORD, six options pinned first,
# the line that finds vornd and the frame's word, run as a login shell would.
[ "\$1" = "-T" ] && [ "\$2" = "-oForkAfterAuthentication=no" ] && [ "\$8" = "h1" ] && [ \$# -eq 10 ] || exit 99
case \$9 in "sh -c '"*"' vornd") ;; *) exit 99 ;; esac
shift 8
PATH=$root/usr/bin:/usr/bin:/bin exec sh -c "\$*"
FAKE
chmod +x "$scratch/fakebin/ssh"
PATH=$scratch/fakebin:/usr/bin:/bin "$vorn" h1 printf '%s|' '$HOME' '*' 'a b' >"$scratch/out.txt" 2>"$scratch/err.txt"
expect_eq "installed vorn and vornd: status" 0 "$?"
expect_eq "installed vorn and vornd: words arrive intact" '$HOME|*|a b|' "$(cat "$scratch/out.txt")"
expect_eq "installed vorn and vornd: no message" "" "$(cat "$scratch/err.txt")"
PATH=$scratch/fakebin:/usr/bin:/bin "$vorn" --sh h1 'exit 7' 2>"$scratch/err.txt"
expect_eq "installed vorn and vornd: the remote status comes back" 7 "$?"

finish
