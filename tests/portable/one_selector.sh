#!/bin/sh
# The operating system is named in one header (common/platform/system.h); the
# build's choice of backend is made in cmake/process_backend.cmake. No other
# source of the programs tests for a system or a C library by its macro.
# Usage: one_selector.sh SOURCE_ROOT
root=$1
found=$(cd "$root" && grep -rnE '__(linux|gnu_linux|APPLE|MACH|FreeBSD|NetBSD|OpenBSD|DragonFly|unix|GLIBC)__|defined\(linux\)' \
  cmd common netstring --include='*.cc' --include='*.h' | grep -v '^common/platform/system\.h:' | grep -v '_test\.cc:')
if [ -n "$found" ]; then
  echo "a system named outside common/platform/system.h:"
  echo "$found"
  exit 1
fi
echo "only common/platform/system.h names a system"
