#!/bin/bash
# Makes the release files of the committed source twice, from two copies in
# directories of different names and lengths, and checks that every file
# (packages, archives, SHA256SUMS, and the programs as built, before any
# stripping) is the same byte for byte; then that lintian and rpmlint find
# nothing to report, that each package says its architecture and what it
# was built with, that the .deb and the .rpm hold the same programs, that
# the debug archive holds their symbols, and that every vorn package carries
# the vornds of all the architectures built. First, that the script refuses
# an output directory holding a file of someone else's, and a tree with
# uncommitted changes, and touches neither.
# Usage: release_test.sh SOURCE_ROOT [ARCH...]   (default: amd64 s390x)
set -u
root=$1
shift
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(amd64 s390x)
. "$root/tests/packaging/checks.sh"
make_scratch

commitTime=$(git -C "$root" log -1 --format=%ct)
copies=("$scratch/a/src" "$scratch/second-copy/of/vorn")
for copy in "${copies[@]}"; do
    mkdir -p "$copy"
    git -C "$root" archive HEAD | tar -x -C "$copy"
done

# Refusals, before anything is built: status 1, one line that says why, and
# the user's file and tree as they were.
refusal() {  # WHAT EXPECTED_LINE COMMAND...
    local what=$1 line=$2 err status
    shift 2
    err=$("$@" 2>&1 >/dev/null)
    status=$?
    expect_eq "$what: status" 1 "$status"
    expect_eq "$what: the line that says why" "$line" "$err"
}
first=${copies[0]}
mkdir "$scratch/users"
printf 'keep me\n' >"$scratch/users/notes.txt"
refusal "--out a directory with a user's file" \
    "==> $scratch/users exists and is not an empty directory: give --out a new or empty directory" \
    env SOURCE_DATE_EPOCH="$commitTime" "$first/scripts/release" --out "$scratch/users" amd64
expect_eq "the user's file is still there" "keep me" "$(cat "$scratch/users/notes.txt")"
expect_eq "nothing was added beside it" "notes.txt" "$(ls -A "$scratch/users")"
refusal "--out a file" \
    "==> $scratch/users/notes.txt exists and is not an empty directory: give --out a new or empty directory" \
    env SOURCE_DATE_EPOCH="$commitTime" "$first/scripts/release" --out "$scratch/users/notes.txt" amd64
expect_eq "the file given as --out is untouched" "keep me" "$(cat "$scratch/users/notes.txt")"
# A checkout of its own, with a change to a tracked file.
cp -R "$first" "$scratch/dirty"
git -C "$scratch/dirty" init -q
git -C "$scratch/dirty" add -A
git -C "$scratch/dirty" -c user.name=test -c user.email=test@localhost commit -qm "the source"
echo "# changed" >>"$scratch/dirty/README.md"
refusal "a tree with uncommitted changes" \
    "==> the tree has uncommitted changes: commit them, or give --allow-dirty" \
    "$scratch/dirty/scripts/release" --out "$scratch/dirty-out" amd64
expect_true "the refused release made no output directory" test ! -e "$scratch/dirty-out"
expect_eq "the change is still there" "# changed" "$(tail -n 1 "$scratch/dirty/README.md")"

for copy in "${copies[@]}"; do
    if ! SOURCE_DATE_EPOCH=$commitTime "$copy/scripts/release" --out "$copy/out" "${arches[@]}" \
        >"$copy.log" 2>&1; then
        cat "$copy.log" >&2
        echo "FAIL scripts/release in $copy" >&2
        exit 1
    fi
done
first=${copies[0]} second=${copies[1]}
version=$(sed -n 1p "$first/build-release/${arches[0]}/VERSION")

expect_eq "the same release files" "$(ls "$first/out")" "$(ls "$second/out")"
for file in "$first"/out/*; do
    expect_true "${file##*/} is the same in both" cmp "$file" "$second/out/${file##*/}"
done
for arch in "${arches[@]}"; do
    for program in vorn/vorn vornd/vornd; do
        expect_true "the built $arch ${program#*/} is the same in both" \
            cmp "$first/build-release/$arch/cmd/$program" "$second/build-release/$arch/cmd/$program"
    done
done
expect_true "SHA256SUMS holds for every file" sh -c "cd '$first/out' && sha256sum --quiet -c SHA256SUMS"
expect_eq "SHA256SUMS covers every file" "$(ls "$first/out" | grep -vx SHA256SUMS | LC_ALL=C sort)" \
    "$(awk '{ print $2 }' "$first/out/SHA256SUMS" | LC_ALL=C sort)"

expect_eq "lintian on the .deb files" "" \
    "$(cd "$first/out" && lintian --fail-on error,warning *.deb 2>&1 | grep -v 'running with root privileges')"
expect_eq "rpmlint on the .rpm files" "0 errors, 0 warnings" \
    "$(cd "$first/out" && rpmlint -c "$root/packaging/rpmlint.toml" *.rpm 2>&1 |
        sed -n 's/.*checked; \([0-9]* errors, [0-9]* warnings\).*/\1/p')"

# What each architecture's programs were linked with: the C library and
# gcc's libraries, from this machine's packages (for a cross build, the
# versions its cross libraries were built from).
declare -A builtUsing
for arch in "${arches[@]}"; do
    if [[ $arch == amd64 ]]; then
        builtUsing[$arch]="glibc (= $(dpkg-query -W -f='${source:Version}' libc6-dev:amd64)), gcc-12 (= $(dpkg-query -W -f='${source:Version}' libstdc++-12-dev:amd64))"
    else
        fields=$(dpkg-query -W -f='${Built-Using}' "libc6-dev-$arch-cross")
        gcc=$(dpkg-query -W -f='${Built-Using}' "libstdc++-12-dev-$arch-cross")
        builtUsing[$arch]="$(grep -o 'glibc (= [^)]*)' <<<"$fields"), $(grep -o 'gcc-12 (= [^)]*)' <<<"$gcc")"
    fi
done
declare -A rpmArch=([amd64]=x86_64 [arm64]=aarch64 [armhf]=armv7hl [riscv64]=riscv64 [ppc64el]=ppc64le [s390x]=s390x)
declare -A elfMachine=([amd64]="Advanced Micro Devices X86-64" [arm64]=AArch64 [armhf]=ARM [riscv64]="RISC-V"
    [ppc64el]="PowerPC64" [s390x]="IBM S/390")
# Beside its doc and license directories, vorn owns that of its vornds at hand.
declare -A ownDirs=([vorn]="/usr/lib/vorn" [vornd]=)
for arch in "${arches[@]}"; do
    for package in vorn vornd; do
        deb=$first/out/${package}_${version}_$arch.deb
        rpm=$first/out/$package-$version-1.${rpmArch[$arch]}.rpm
        expect_eq "$package .deb for $arch: Architecture" "$arch" "$(dpkg-deb -f "$deb" Architecture)"
        expect_eq "$package .rpm for $arch: architecture" "${rpmArch[$arch]}" \
            "$(rpm -qp --qf '%{ARCH}' "$rpm" 2>/dev/null)"
        expect_eq "$package .rpm for $arch: license" ISC "$(rpm -qp --qf '%{LICENSE}' "$rpm" 2>/dev/null)"
        expect_eq "$package .rpm for $arch: directories it owns" \
            "$(printf '%s\n' ${ownDirs[$package]} /usr/share/doc/$package /usr/share/licenses/$package)" \
            "$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm" 2>/dev/null | sed -n 's/^d[^ ]* //p')"
        expect_eq "$package .rpm for $arch: the license file" "/usr/share/licenses/$package/LICENSE" \
            "$(rpm -qpL "$rpm" 2>/dev/null)"
        expect_eq "$package .rpm for $arch: no Debian changelog" "" \
            "$(rpm -qpl "$rpm" 2>/dev/null | grep changelog)"
        expect_eq "$package .deb for $arch: Built-Using" "${builtUsing[$arch]}" "$(dpkg-deb -f "$deb" Built-Using)"
        # The same program in both packages.
        mkdir -p "$scratch/deb-$arch" "$scratch/rpm-$arch"
        dpkg-deb -x "$deb" "$scratch/deb-$arch"
        (cd "$scratch/rpm-$arch" && rpm2cpio "$rpm" | cpio -id --quiet)
        expect_true "$package for $arch: the .deb and the .rpm hold the same program" \
            cmp "$scratch/deb-$arch/usr/bin/$package" "$scratch/rpm-$arch/usr/bin/$package"
    done
    expect_eq "vorn .rpm for $arch: Suggests" parallel \
        "$(rpm -qp --suggests "$first/out/vorn-$version-1.${rpmArch[$arch]}.rpm" 2>/dev/null)"
    expect_eq "the zsh completion in the $arch .deb is where Debian's zsh looks" \
        "$scratch/deb-$arch/usr/share/zsh/vendor-completions/_vorn" "$(echo "$scratch/deb-$arch"/usr/share/zsh/*/_vorn)"
    expect_eq "the zsh completion in the $arch .rpm is where zsh looks" \
        "$scratch/rpm-$arch/usr/share/zsh/site-functions/_vorn" "$(echo "$scratch/rpm-$arch"/usr/share/zsh/*/_vorn)"

    # The debug archive: each program's symbols under its build id.
    tar -xzf "$first/out/vorn-$version-$arch-debug.tar.gz" -C "$scratch"
    debugDir=$scratch/vorn-$version-$arch-debug/usr/lib/debug
    for package in vorn vornd; do
        program=$scratch/deb-$arch/usr/bin/$package
        id=$(readelf -n "$program" | sed -n 's/^ *Build ID: //p')
        symbols=$debugDir/.build-id/${id:0:2}/${id:2}.debug
        expect_true "$package for $arch has a build id" test -n "$id"
        expect_true "the $arch debug archive has $package's symbols by build id" test -s "$symbols"
        expect_eq "$package for $arch is stripped" "" "$(readelf -SW "$program" | grep -E ' \.(symtab|debug_info) ')"
        expect_eq "$package for $arch links to its symbols" "${id:2}.debug" \
            "$(readelf -p .gnu_debuglink "$program" 2>/dev/null | sed -n 's/^ *\[ *0\] *//p')"
        expect_true "the $arch symbols of $package name its main and its sources" sh -c \
            "readelf -sW '$symbols' | grep -q ' main\$' && readelf --debug-dump=line '$symbols' 2>/dev/null | grep -q 'main.cc'"
        if [[ $arch == amd64 ]]; then
            expect_true "gdb finds the source line of $package's main" sh -c "gdb -nx -batch \
                -iex 'set debug-file-directory $debugDir' -ex 'info line main' '$program' 2>&1 |
                grep -q 'cmd/$package/main.cc'"
        fi
    done
    tarball=$first/out/vorn-$version-$arch.tar.gz
    tar -xzf "$tarball" -C "$scratch"
    top=$scratch/vorn-$version-$arch
    for program in vorn vornd; do
        expect_eq "$program in the $arch archive is for ${elfMachine[$arch]}" "${elfMachine[$arch]}" \
            "$(readelf -h "$top/bin/$program" | sed -n 's/^ *Machine: *//p')"
        expect_eq "$program in the $arch archive is static" "" "$(readelf -lW "$top/bin/$program" | grep -i interpreter)"
        expect_true "$program in the $arch archive is the packaged one" \
            cmp "$top/bin/$program" "$scratch/deb-$arch/usr/bin/$program"
    done
    expect_eq "the $arch archive holds no lintian overrides" "" "$(find "$top" -path '*lintian*')"
    for page in man1/vorn.1 man8/vornd.8; do
        expect_eq "$page in the $arch archive says the version and the commit's date" \
            "$(date -u -d "@$commitTime" +%F) \"vorn $version\"" \
            "$(gzip -dc "$top/share/man/$page.gz" | sed -n '1s/^\.TH [^ ]* [0-9] \([^ ]* "[^"]*"\).*/\1/p')"
    done
    expect_true "the $arch archive has the man pages" test -s "$top/share/man/man1/vorn.1.gz" -a -s "$top/share/man/man8/vornd.8.gz"
    expect_true "the $arch archive has the license" cmp "$root/LICENSE" "$top/LICENSE"
done

# The vornds at hand for vorn --install: the vorn package (.deb and .rpm) and
# the archive of every architecture carry, in lib/vorn, the vornd of each
# architecture of the release (of this one: those given), each the very
# program of that architecture's vornd package; the vornd package none.
atHand=$(printf 'vornd-%s\n' "${arches[@]}" | LC_ALL=C sort)
archList=$(printf '%s\n' "${arches[@]}" | LC_ALL=C sort | paste -sd, - | sed 's/,/, /g')
for arch in "${arches[@]}"; do
    for place in ".deb|deb-$arch/usr" ".rpm|rpm-$arch/usr" "archive|vorn-$version-$arch"; do
        what="the $arch ${place%%|*}" dir=$scratch/${place#*|}/lib/vorn
        expect_eq "$what: lib/vorn holds a vornd of each architecture of the release" "$atHand" "$(ls "$dir")"
        for other in "${arches[@]}"; do
            expect_true "$what: lib/vorn/vornd-$other is the $other vornd package's program" \
                cmp "$dir/vornd-$other" "$scratch/deb-$other/usr/bin/vornd"
            expect_true "$what: lib/vorn/vornd-$other is executable" test -x "$dir/vornd-$other"
        done
    done
    expect_eq "the $arch vorn .deb says which vornds it carries" " each of these architectures: $archList." \
        "$(dpkg-deb -f "$first/out/vorn_${version}_$arch.deb" Description | grep 'architectures:')"
    expect_eq "the $arch vorn .rpm says which vornds it carries" "each of these architectures: $archList." \
        "$(rpm -qp --qf '%{DESCRIPTION}' "$first/out/vorn-$version-1.${rpmArch[$arch]}.rpm" 2>/dev/null |
            grep 'architectures:')"
    expect_eq "the $arch vornd .deb carries no vornd at hand" "" \
        "$(dpkg-deb -c "$first/out/vornd_${version}_$arch.deb" | grep lib/vorn)"
done

finish
