# bash completion for partitor-cli                         -*- shell-script -*-
# Commands, their options, and file names: first pieces (*.001) for join,
# first pieces, manifests (*.sha256) and recovery files (*.par2) for verify,
# first pieces and recovery files for repair, any file elsewhere.

_partitor_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    local command= at options_end=
    for ((at = 1; at < cword; at++)); do
        if [[ -z $command ]]; then
            case ${words[at]} in
                split | join | verify | repair | compare | checksum)
                    command=${words[at]}
                    ;;
            esac
        elif [[ ${words[at]} == -- ]]; then
            # After --, every word is a file.
            options_end=yes
            break
        fi
    done
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W 'split join verify repair compare checksum -h --help --version' \
            -- "$cur"))
        return
    fi

    case $command,$prev in
        split,-s | split,--size | split,--recovery)
            # A size or a percentage: nothing to choose from.
            return
            ;;
        split,-o | split,--output | join,-o | join,--output)
            _filedir
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* && -z $options_end ]]; then
        local options='-h --help'
        case $command in
            split) options+=' -q --quiet -s --size -o --output --manifest --recovery' ;;
            join) options+=' -q --quiet -o --output' ;;
            verify | repair) options+=' -q --quiet' ;;
            compare) options+=' -q --quiet -s --silent' ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    case $command in
        join) _filedir 001 ;;
        verify) _filedir '@(001|sha256|par2)' ;;
        repair) _filedir '@(001|par2)' ;;
        *) _filedir ;;
    esac
} &&
    complete -F _partitor_cli partitor-cli

# ex: filetype=sh
