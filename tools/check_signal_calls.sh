#!/bin/sh
# Every change of a signal's disposition in the programs goes through
# setDisposition (common/signals.cc), whose record tells each launch which
# signals its child must set back. A direct call elsewhere would leave a
# handler or an ignored signal to a child: list such calls and fail. A
# backend's launch.cc is the exception: its fork child sets its own signals
# back, and a handler there ends the process the way the signal would.
# Usage: check_signal_calls.sh SOURCE_ROOT
root=$1
found=$(cd "$root" && grep -nE '(^|[^_[:alnum:]])(signal|bsd_signal|sysv_signal|sigset)[[:space:]]*\(|sigaction[[:space:]]*\([^,]*,[[:space:]]*[^n[:space:]]' \
  cmd/*/*.cc cmd/*/*.h common/*.cc common/*.h common/platform/*.h common/platform/*/*.cc netstring/*.cc \
  netstring/*.h 2>/dev/null |
  grep -vE '^common/(signals|kernel_signals)\.(cc|h):|^common/platform/[a-z]+/launch\.cc:|_test\.cc:|^[^:]+:[0-9]+:[[:space:]]*//')
if [ -n "$found" ]; then
  echo "signal dispositions changed outside common/signals.cc:"
  echo "$found"
  exit 1
fi
echo "every disposition change goes through setDisposition"
