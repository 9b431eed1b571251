#!/bin/sh
# Checks that the committed table of printable code points is what the
# generator makes from the installed Unicode data. The table follows the
# Unicode version named in its first line; data of another version (a newer
# distribution's) is not compared, so the check skips (status 77) with the
# reason rather than ask for a table that would move %q to that version.
# Usage: check_printable_table.sh UNICODE_DATA TABLE
data=$1 table=$2
generator=$(dirname "$0")/gen_printable.py
if [ ! -r "$data" ]; then
    echo "skipped: $data missing"
    exit 77
fi
wanted=$(sed -n '1s/.*(Unicode \([0-9.]*\)).*/\1/p' "$table")
found=$(python3 "$generator" --version "$data")
if [ "$found" != "$wanted" ]; then
    echo "skipped: $data is Unicode $found; the table follows Unicode $wanted and is compared with that version's data only"
    exit 77
fi
python3 "$generator" "$data" | diff -u "$table" -
