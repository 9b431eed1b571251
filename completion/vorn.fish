# fish completion for vorn: options in front of the host, then host names
# from the user's ssh configuration and known hosts, by the same rules as
# the bash completion. The words after the host belong to the remote
# machine, so nothing is offered for them.

# Prints the host names, one a line: the names of "Host" lines without
# patterns in ~/.ssh/config, and the unhashed names in ~/.ssh/known_hosts.
# A name that is not one plain shell word ("$(", ";", a quote) is left out.
function __vorn_hosts
    set -l plain '^[[:alnum:]._:%+@-]+$'
    if test -r $HOME/.ssh/config
        while read -l line
            # "Host a b", "host=a", with any blanks around the keyword.
            set line (string trim -- $line)
            set -l keyword (string match -r -- '^[^\s=]*' $line)
            string match -qi -- host "$keyword"; or continue
            set line (string replace -r -- '^[^\s=]*\s*=?' '' $line)
            for name in (string split -n ' ' -- (string replace -a \t ' ' -- $line))
                # Patterns and negations name no single host.
                string match -qr -- '[*?!]' $name; and continue
                string match -qr -- $plain $name; and echo $name
            end
        end <$HOME/.ssh/config
    end
    if test -r $HOME/.ssh/known_hosts
        while read -l marker hosts rest
            # An "@cert-authority" or "@revoked" marker comes first.
            string match -q -- '@*' $marker; or set hosts $marker
            # Hashed entries ("|1|...") keep their names secret; "#" starts a comment.
            test -n "$hosts"; or continue
            string match -qr -- '^[|#]' $hosts; and continue
            for name in (string split -- , $hosts)
                # "[name]:port" is not reachable by its name alone.
                string match -qr -- '[*?!\[]' $name; and continue
                string match -qr -- $plain $name; and echo $name
            end
        end <$HOME/.ssh/known_hosts
    end
end

# The host names with the "user@" of the word under the cursor in front.
function __vorn_user_at_hosts
    set -l user (commandline -ct | string match -r -- '^[^@]*@')
    for host in (__vorn_hosts | sort -u)
        echo "$user$host"
    end
end

# Whether the command line so far ends in front of the host; with "-o", in
# front of the host and where options may still come. The value of an ssh
# option is in front of the host too, but nothing is offered for it.
function __vorn_before_host
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l optionsEnded 0
    set -l wantsValue 0
    for token in $tokens
        test $optionsEnded = 1; and return 1
        if test $wantsValue = 1
            set wantsValue 0
            continue
        end
        switch $token
            case --
                set optionsEnded 1
            case '--*'
            case '-*'
                # "-o", or short options in front of a last "o" ("-Io"),
                # take the next word as the value.
                string match -qr -- '^-(o|[^-o][^o]*o)$' $token; and set wantsValue 1
            case '*'
                return 1
        end
    end
    test $wantsValue = 1; and return 1
    test "$argv[1]" = -o -a $optionsEnded = 1; and return 1
    return 0
end

complete -c vorn -f
complete -c vorn -n '__vorn_before_host -o' -l sh -d 'run the words as one text through sh -c'
complete -c vorn -n '__vorn_before_host -o' -s I -l stdin -d "send vorn's standard input to the command"
complete -c vorn -n '__vorn_before_host -o' -s o -x -d 'give ssh an option, as ssh -o OPTION'
complete -c vorn -n '__vorn_before_host -o' -s h -l help -d 'print the help and exit'
complete -c vorn -n '__vorn_before_host -o' -s V -l version -d 'print the version and exit'
complete -c vorn -n '__vorn_before_host -o; and string match -q -- "-*" (commandline -ct)' -a '--' -d 'end of options: the host follows'
complete -c vorn -n '__vorn_before_host' -a '(__vorn_user_at_hosts)' -d host
