#!/bin/bash
# vornd as a forced command (command="vornd" in authorized_keys) of a real
# OpenSSH server: it takes its frame's words from what the client asked
# for, in each of the forms a client sends, `vornd WORD...` and sh's
# finder line `sh -c 'SCRIPT' vornd WORD...` (`exec sh -c ...` from older
# clients), and runs neither the script nor any other command the client
# asks for.
# Usage: forced_command.sh VORND
set -u
. "$(dirname "${BASH_SOURCE[0]}")/preamble.sh"

e2e_begin "$(dirname "$1")"

ssh-keygen -q -t ed25519 -N '' -C vorn-test-forced -f "$CHECK_DIR/forced" || exit 1
printf 'restrict,command="%s" %s\n' "$HARNESS_DIR/bin/vornd" "$(cat "$CHECK_DIR/forced.pub")" \
  >>"$HARNESS_DIR/authorized_keys"
forced=(ssh -o IdentitiesOnly=yes -o "IdentityFile $CHECK_DIR/forced" "$HARNESS_HOST")

# words BYTES: the frame's words, base64 without padding (printf %b escapes).
words() { printf '%b' "$1" | base64 -w 0 | tr -d '='; }
mark=$CHECK_DIR/ran
script="touch $mark; exec vornd \"\$@\""
printf 'input' >"$CHECK_DIR/in"
printf '4:exec,3:cat,0:,' >"$CHECK_DIR/in.frame"

# The words: printf of blanks, quotes, "$", a newline and bytes 1 and 255.
frame='4:exec,6:printf,4:[%s],5:a b c,8:'"'"'"$HOME",1:\n,2:\001\377,0:,'
want=$'[a b c][\'"$HOME"][\n][\001\377]'
for form in finder older plain; do
  line="vornd $(words "$frame")"
  [ $form = finder ] && line="sh -c '$script' $line"
  [ $form = older ] && line="exec sh -c '$script' $line"
  check_run "$form: the frame in the requested command" "$CHECK_DIR/in" "${forced[@]}" "$line"
  check_expect 0 "$want" ''
  [ -e "$mark" ] && check_fail "the finder's script ran"
done
# The words cut in two, and the input left to the command.
check_run "finder: the frame in two words, the input the command's" "$CHECK_DIR/in" \
  "${forced[@]}" "sh -c '$script' vornd $(words '4:exec,3:cat,0:,' | sed 's/^\(...\)/\1 /')"
check_expect 0 'input' ''
check_run "finder: no words, the frame on the input" "$CHECK_DIR/in.frame" "${forced[@]}" "sh -c '$script' vornd"
check_expect 0 '' ''
[ -e "$mark" ] && check_fail "the finder's script ran"

# Any other command is refused, and nothing runs.
check_run "another command is refused" "$CHECK_DIR/in" "${forced[@]}" "sh -c 'touch $mark'"
check_expect 1 '' 'vornd: no frame in the requested command (SSH_ORIGINAL_COMMAND): not the words of A-Z, a-z, 0-9, "+" and "/" that vorn sends: "-c" ...'$'\n'
[ -e "$mark" ] && check_fail "the requested command ran"

check_summary
