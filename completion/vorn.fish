# fish completion for vorn: options in front of the host, then host names
# as fish completes them for ssh (user@host too). The words after the host
# belong to the remote machine, so nothing is offered for them.

# Whether the command line so far ends in front of the host; with "-o", in
# front of the host and where options may still come.
function __vorn_before_host
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l optionsEnded 0
    for token in $tokens
        if test $optionsEnded = 1
            return 1
        end
        switch $token
            case --
                set optionsEnded 1
            case '--*'
            case '*'
                return 1
        end
    end
    if test "$argv[1]" = -o; and test $optionsEnded = 1
        return 1
    end
    return 0
end

complete -c vorn -f
complete -c vorn -n '__vorn_before_host -o' -l sh -d 'run the words as one text through sh -c'
complete -c vorn -n '__vorn_before_host -o' -a -- -d 'end of options: the host follows'
complete -c vorn -n '__vorn_before_host' -a '(__fish_complete_user_at_hosts)' -d host
