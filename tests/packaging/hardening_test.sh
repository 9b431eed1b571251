#!/bin/bash
# The shipped programs are built hardened. hardening-check reads a dynamic
# program's imports, so it judges the dynamic twins of vorn and vornd (the
# same sources and libraries, linked without -static-pie); the static
# programs are checked with readelf for what a static program can show.
# Where hardening-check cannot tell, the check is made another way:
# - fortified calls: the programs' own code makes no libc call whose buffer
#   size the compiler knows, so there is nothing to fortify in them (its
#   "only unprotected functions found"); a probe built with the same flags
#   shows that the calls that can be fortified are;
# - stack-clash probes: hardening-check knows only the probe loop of a frame
#   of variable size; the probe's fixed 64 KiB frame shows the loop of a
#   fixed one;
# - control-flow protection: Debian 12's glibc start files carry no IBT or
#   SHSTK note, so no program linked with them is marked (sshd neither);
#   every object of the programs' own libraries carries it.
# Usage: hardening_test.sh HARDENING_CHECK VORN VORND TWIN_VORN TWIN_VORND PROBE ARCHIVE...
set -u
. "$(dirname "$0")/checks.sh"
if [[ ! -f $1 || ! -x $1 ]]; then
    echo "FAIL hardening-check is missing ($1): install devscripts (scripts/packages.txt)" >&2
    exit 1
fi
hardeningCheck=$1 vorn=$2 vornd=$3 twins=("$4" "$5") probe=$6
shift 6
hardening-check() { "$hardeningCheck" "$@"; }

for twin in "${twins[@]}"; do
    report=$(hardening-check --nofortify --nocfprotection "$twin" 2>&1)
    expect_eq "hardening-check passes ${twin##*/}: $report" 0 "$?"
    for line in "Position Independent Executable: yes" "Stack protected: yes" \
        "Read-only relocations: yes" "Immediate binding: yes"; do
        expect_true "${twin##*/}: $line" grep -qF -- " $line" <<<"$report"
    done
done

report=$(hardening-check --verbose --nocfprotection "$probe" 2>&1)
expect_eq "hardening-check passes the probe: $report" 0 "$?"
expect_true "the probe's strcpy is fortified" grep -qF "protected: strcpy" <<<"$report"
expect_true "the probe's large frame is probed page by page" \
    grep -qzE 'sub +rsp,0x1000\s+[0-9a-f]+:\s+or +QWORD PTR \[rsp\],0x0' \
    <<<"$(objdump -d --no-show-raw-insn -M intel "$probe")"

for archive in "$@"; do
    objects=$(readelf -n "$archive" | grep -c '^File:')
    marked=$(readelf -n "$archive" | grep -c 'x86 feature: IBT, SHSTK')
    expect_true "${archive##*/} has objects" test "$objects" -gt 0
    expect_eq "every object of ${archive##*/} has IBT and SHSTK" "$objects" "$marked"
done

for program in "$vorn" "$vornd"; do
    name=${program##*/}
    headers=$(readelf -hldW "$program")
    expect_true "$name is a position-independent executable" grep -q 'Type: *DYN' <<<"$headers"
    expect_eq "$name has no program interpreter (static)" "" "$(grep -i interpreter <<<"$headers")"
    expect_eq "$name needs no shared library" "" "$(grep NEEDED <<<"$headers")"
    expect_true "$name has a read-only relocation segment" grep -q GNU_RELRO <<<"$headers"
    expect_true "$name binds at start" grep -q 'FLAGS.*BIND_NOW' <<<"$headers"
    expect_true "$name calls the stack protector" grep -q ' __stack_chk_fail$' <<<"$(readelf -sW "$program")"
done

finish
