#!/bin/bash
# Makes the release files of the committed source twice, from two copies in
# directories of different names and lengths, and checks that every file
# (packages, archives, SHA256SUMS, and the programs as built, before any
# stripping) is the same byte for byte; then that lintian and rpmlint find
# nothing to report and that each package says its architecture.
# Usage: release_test.sh SOURCE_ROOT [ARCH...]   (default: amd64 s390x)
set -u
root=$1
shift
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(amd64 s390x)
. "$root/tests/packaging/checks.sh"
make_scratch

commitTime=$(git -C "$root" log -1 --format=%ct)
version=$(sed -n 's/^set(VORN_VERSION \([^ ]*\) CACHE.*/\1/p' "$root/cmake/version.cmake")
copies=("$scratch/a/src" "$scratch/second-copy/of/vorn")
for copy in "${copies[@]}"; do
    mkdir -p "$copy"
    git -C "$root" archive HEAD | tar -x -C "$copy"
    if ! SOURCE_DATE_EPOCH=$commitTime "$copy/scripts/release" --out "$copy/out" "${arches[@]}" \
        >"$copy.log" 2>&1; then
        cat "$copy.log" >&2
        echo "FAIL scripts/release in $copy" >&2
        exit 1
    fi
done
first=${copies[0]} second=${copies[1]}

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

declare -A rpmArch=([amd64]=x86_64 [arm64]=aarch64 [armhf]=armv7hl [riscv64]=riscv64 [ppc64el]=ppc64le [s390x]=s390x)
declare -A elfMachine=([amd64]="Advanced Micro Devices X86-64" [arm64]=AArch64 [armhf]=ARM [riscv64]="RISC-V"
    [ppc64el]="PowerPC64" [s390x]="IBM S/390")
for arch in "${arches[@]}"; do
    for package in vorn vornd; do
        deb=$first/out/${package}_${version}_$arch.deb
        rpm=$first/out/$package-$version-1.${rpmArch[$arch]}.rpm
        expect_eq "$package .deb for $arch: Architecture" "$arch" "$(dpkg-deb -f "$deb" Architecture)"
        expect_eq "$package .rpm for $arch: architecture" "${rpmArch[$arch]}" \
            "$(rpm -qp --qf '%{ARCH}' "$rpm" 2>/dev/null)"
        expect_eq "$package .rpm for $arch: license" ISC "$(rpm -qp --qf '%{LICENSE}' "$rpm" 2>/dev/null)"
        expect_eq "$package .rpm for $arch: directories it owns" "/usr/share/doc/$package" \
            "$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm" 2>/dev/null | sed -n 's/^d[^ ]* //p')"
    done
    tarball=$first/out/vorn-$version-$arch.tar.gz
    tar -xzf "$tarball" -C "$scratch"
    top=$scratch/vorn-$version-$arch
    for program in vorn vornd; do
        expect_eq "$program in the $arch archive is for ${elfMachine[$arch]}" "${elfMachine[$arch]}" \
            "$(readelf -h "$top/bin/$program" | sed -n 's/^ *Machine: *//p')"
        expect_eq "$program in the $arch archive is static" "" "$(readelf -lW "$top/bin/$program" | grep -i interpreter)"
    done
    expect_true "the $arch archive has the man pages" test -s "$top/share/man/man1/vorn.1.gz" -a -s "$top/share/man/man8/vornd.8.gz"
    expect_true "the $arch archive has the license" cmp "$root/LICENSE" "$top/LICENSE"
done

finish
