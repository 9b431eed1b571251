# fish completion for vorn: options in front of the host (vorn's own and
# the ssh options it takes, with files for -F -i -S and hosts for -J as their
# values; not those it refuses, such as -G -D -E -L -R -w), then
# host names from the user's ssh configuration and known hosts, by the same
# rules as the bash completion. The words after the host belong to the remote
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

# The host names with the "user@" of the word under the cursor in front;
# with -J, all in front of the last "," or "@" of the jump list.
function __vorn_user_at_hosts
    set -l before '^[^@]*@'
    test "$argv[1]" = -J; and set before '^.*[,@]'
    set -l user (commandline -ct | string match -r -- $before)
    for host in (__vorn_hosts | sort -u)
        echo "$user$host"
    end
end

# Whether the word under the cursor is at one of the given places: "option"
# (in front of the host, where options may still come), "host" (behind
# "--"), or "value:X", the value of option -X ("value:vornd" for --vornd,
# likewise for --env, --cd and --command-limit).
# Behind the host, the words belong to the remote machine.
function __vorn_at
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l place option
    for token in $tokens
        switch $place
            case host
                return 1
            case 'value:*'
                set place option
                continue
        end
        switch $token
            case --
                set place host
            case --vornd --env --cd --command-limit --vornd-dir
                set place value:(string sub -s 3 -- $token)
            case '--*'
            case '-*'
                # The first valued letter takes the rest of the word as its
                # value ("-p2222"); at the end of the word ("-4p", "-tp") the
                # next. The other letters, vorn's -I and -t too, are flags.
                string match -qr -- '^-[^BbceFiJlmopS]*[BbceFiJlmopS]$' $token
                and set place value:(string sub -s -1 -- $token)
            case '*'
                return 1
        end
    end
    contains -- $place $argv
end

complete -c vorn -f
# The options offered; their values, also behind grouped letters ("-4p"),
# come from the entries further down.
set -l where '__vorn_at option'
complete -c vorn -n $where -l sh -d 'run the words as one text through sh -c'
complete -c vorn -n $where -s I -l stdin -d "send vorn's standard input to the command"
complete -c vorn -n $where -l vornd -x -d 'run this vornd on the host'
complete -c vorn -n $where -l no-vornd -d 'no vornd on the host: its sh decodes the words and execs the command'
complete -c vorn -n $where -l env -x -d "give the remote command NAME=VALUE, or vorn's own NAME"
complete -c vorn -n $where -l cd -x -d 'run the remote command in this directory on the host'
complete -c vorn -n $where -l command-limit -x -d 'send a remote command text of up to BYTES'
complete -c vorn -n $where -l install -d 'put a vornd into ~/.local/lib/vorn on the host'
complete -c vorn -n $where -l vornd-dir -x -a '(__fish_complete_directories)' -d 'take the vornds for --install from this directory'
complete -c vorn -n $where -s t -d 'give the remote command a terminal; -tt forces one'
complete -c vorn -n $where -s o -x -d 'give ssh an option, as ssh -o OPTION'
complete -c vorn -n $where -s p -x -d "ssh: the host's port"
complete -c vorn -n $where -s l -x -d 'ssh: the login name'
complete -c vorn -n $where -s i -r -d 'ssh: the identity file'
complete -c vorn -n $where -s F -r -d 'ssh: the configuration file, /dev/null or your own'
complete -c vorn -n $where -s J -x -d 'ssh: jump hosts'
complete -c vorn -n $where -s v -d 'ssh: verbose'
complete -c vorn -n $where -s q -d 'ssh: quiet'
complete -c vorn -n $where -s C -d 'ssh: compression'
complete -c vorn -n $where -s T -d 'ssh: no terminal'
complete -c vorn -n $where -s n -d 'ssh: no input (where ssh reads the input itself, as with -t)'
complete -c vorn -n $where -s 4 -d 'ssh: IPv4 only'
complete -c vorn -n $where -s 6 -d 'ssh: IPv6 only'
complete -c vorn -n $where -s A -d 'ssh: forward the agent'
complete -c vorn -n $where -s a -d 'ssh: do not forward the agent'
complete -c vorn -n $where -s X -d 'ssh: forward X11'
complete -c vorn -n $where -s x -d 'ssh: do not forward X11'
complete -c vorn -n $where -s Y -d 'ssh: forward X11, trusted'
complete -c vorn -n $where -s y -d 'ssh: log to syslog'
complete -c vorn -n $where -s K -d 'ssh: GSSAPI authentication and delegation'
complete -c vorn -n $where -s k -d 'ssh: no GSSAPI delegation'
complete -c vorn -n $where -s g -d 'ssh: remote hosts may use forwarded ports'
complete -c vorn -n $where -s M -d 'ssh: master mode for a shared connection'
complete -c vorn -n $where -s B -x -d 'ssh: the interface to bind to'
complete -c vorn -n $where -s b -x -d 'ssh: the address to bind to'
complete -c vorn -n $where -s c -x -d 'ssh: the ciphers'
complete -c vorn -n $where -s e -x -d 'ssh: the escape character'
complete -c vorn -n $where -s m -x -d 'ssh: the MACs'
complete -c vorn -n $where -s S -r -d "ssh: the shared connection's socket"
complete -c vorn -n $where -s 2 -d 'ssh: protocol 2 (accepted and ignored)'
complete -c vorn -n $where -s h -l help -d 'print the help and exit'
complete -c vorn -n $where -s V -l version -d 'print the version and exit'
complete -c vorn -n '__vorn_at option; and string match -q -- "-*" (commandline -ct)' -a '--' -d 'end of options: the host follows'
complete -c vorn -n '__vorn_at value:F value:i value:S' -F
complete -c vorn -n '__vorn_at value:J' -a '(__vorn_user_at_hosts -J)' -d 'jump host'
complete -c vorn -n '__vorn_at option host' -a '(__vorn_user_at_hosts)' -d host
