# Types command lines into one interactive zsh on a pseudo-terminal, with
# the completion system and vorn's completion from COMPLETION_DIR, presses
# Tab after each with every match to be inserted, and prints the matches
# one a line (nothing when the line did not change), then "<end>", for each
# line in turn. HOME is the caller's.
# Usage: zsh -f zsh_complete.zsh COMPLETION_DIR LINE...
zmodload zsh/zpty || exit 2
dir=$1
lines=("${@[2,-1]}")
zpty -b vorntest "TERM=dumb PS1='' zsh -f -i"
zpty -w vorntest "fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w vorntest '_t_all() { compstate[insert]=all; compstate[list]=; }'
zpty -w vorntest '_t_complete() { comppostfuncs=(_t_all); _main_complete; }'
zpty -w vorntest 'zle -C t-complete complete-word _t_complete; bindkey "^I" t-complete'
# The markers are split in the typed text, so the echo of it never matches.
zpty -w vorntest 'zle-line-finish() { print -r -- "<""<${BUFFER}>"">"; }; zle -N zle-line-finish; vorn() { :; }'
for line in $lines; do
  zpty -w vorntest "$line"$'\t'
  # Blocks until the line comes back; the caller bounds the wait.
  zpty -r -m vorntest out '*<<*>>*' || exit 1
  result=${${out##*<<}%%>>*}
  result=${result% }
  if [[ $result != $line ]]; then
    # The words that replaced the one under the cursor.
    typed=(${(z)line})
    [[ $line == *' ' ]] && typed+=('')
    words=(${(z)result})
    print -rl -- ${words[$#typed,-1]}
  fi
  print -r -- '<end>'
done
zpty -d vorntest
