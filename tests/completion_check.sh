#!/usr/bin/env bash
# The bash completion of halvorine-batch, driven as bash drives it: every option of --help is
# offered, and an option's value, documents and folders are completed.
# completion_check.sh <halvorine-batch> <completion script>
# No errexit or nounset: bash-completion's functions are not written for them.
program=$1 script=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[[ -d $work ]] || exit 1
mkdir -p "$work/bin" "$work/files/reports" "$work/files/out"
ln -s "$program" "$work/bin/halvorine-batch"
touch "$work/files/a.odt" "$work/files/b.ott"
export PATH="$work/bin:$PATH"
cd "$work/files" || exit 1

source /usr/share/bash-completion/bash_completion || exit 1
source "$script" || exit 1

# offered WORD... : what the completion offers for the last word of the command line.
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _halvorine_batch halvorine-batch "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

failed=0
expect() { # expect WHAT GOT WANTED
    if [[ "$2" != "$3" ]]; then
        echo "FAIL: $1: offered \"$2\", expected \"$3\""
        failed=1
    fi
}

# Every long option that --help lists.
options=$(halvorine-batch --help | grep -E '^[[:blank:]]+-' | sed -E 's/^[[:blank:]]+//; s/  .*//' | grep -oE -- '--[[:alnum:]-]+' | sort -u | tr '\n' ' ')
[[ -n $options ]] || { echo "FAIL: no options in halvorine-batch --help"; exit 1; }
expect "options after --" "$(offered halvorine-batch --)" "$options"
expect "options after --dry" "$(offered halvorine-batch --dry)" "--dry-run "
expect "folders for -o" "$(offered halvorine-batch -o '')" "out reports "
expect "folders for --output" "$(offered halvorine-batch --title-from-filename --output r)" "reports "
expect "extensions for --extension" "$(offered halvorine-batch --extension o)" "odc odf odg odm odp ods odt otc otg otm otp ots ott "
expect "other formats for --extension" "$(offered halvorine-batch --extension xls)" "xls xlsb xlsm xlsx "
expect "nothing for free text" "$(offered halvorine-batch --title '')" ""
expect "documents and folders" "$(offered halvorine-batch -o out '')" "a.odt b.ott out reports "
expect "documents after a flag" "$(offered halvorine-batch --dry-run a)" "a.odt "
# --list and --summary stand in the usage lines of --help, which name no value of theirs.
expect "documents after --list" "$(offered halvorine-batch --list a)" "a.odt "
expect "reports after --summary" "$(offered halvorine-batch --summary '')" "a.odt b.ott out reports "
jobs=$(offered halvorine-batch --jobs '')
[[ $jobs == 1\ * ]] || { echo "FAIL: counts for --jobs: offered \"$jobs\""; failed=1; }
exit $failed
