# bash completion for halvorine-batch                             -*- shell-script -*-
# The options come from the program's own --help, so that every option it has is offered. An
# option's value is completed by the name that --help gives it: a folder for DIR, a file for
# FILE or PATH, the document extensions for EXT, a count for N, one of the choices for a|b|c,
# nothing for free text.

_halvorine_batch()
{
    local cur prev words cword split
    _init_completion -s || return

    local help
    help=$(LC_ALL=C "$(dequote "$1")" --help 2>/dev/null)

    if [[ $prev == -* ]]; then
        # An option line of --help: "  -o, --output DIR     the folder ...".
        local line spec value=""
        while IFS= read -r line; do
            # Only lines that start with an option: the usage lines name options too.
            spec=${line#"${line%%[![:blank:]]*}"}
            [[ $line == [[:blank:]]* && $spec == -* ]] || continue
            spec=${spec%%  *}
            spec=${spec//=/ }
            [[ " ${spec//,/ } " == *" $prev "* ]] || continue
            value=${spec##* }
            [[ $value == -* ]] && value=""
            break
        done <<<"$help"
        case $value in
            "") ;;
            DIR | FOLDER) _filedir -d; return ;;
            FILE | PATH) _filedir; return ;;
            EXT) COMPREPLY=($(compgen -W 'odt ott odm otm ods ots odp otp odg otg odf odc otc fodt fods fodp fodg
                                          docx docm dotx dotm xlsx xlsm xltx xltm xlsb xlam pptx pptm potx potm
                                          ppsx ppsm ppam sldx sldm rtf doc dot xls xlt ppt pot pps' -- "$cur")); return ;;
            N) COMPREPLY=($(compgen -W "$(seq 1 "$(_ncpus)")" -- "$cur")); return ;;
            *"|"*) COMPREPLY=($(compgen -W "${value//|/ }" -- "$cur")); return ;;
            *) return ;;
        esac
    fi
    $split && return

    if [[ $cur == -* ]]; then
        local options
        options=$(_parse_help - <<<"$help")
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # Documents and folders: any PATH is taken as it is.
    _filedir
} &&
    complete -F _halvorine_batch halvorine-batch

# ex: filetype=sh
