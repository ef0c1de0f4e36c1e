# Test helper: completes a command line as bash's readline would and prints the
# candidates, one per line. Usage: bash complete_line.bash COMPLETION_FILE LINE
# (the line is completed at its end). bash-completion's own helpers are loaded
# first, as they are when it loads a completion file.
source /usr/share/bash-completion/bash_completion || exit 2
source "$1" || exit 2

COMP_LINE=$2
COMP_POINT=${#COMP_LINE}
# Words as readline cuts them: at blanks, and at the word-break characters = and :,
# each run of which is a word of its own.
COMP_WORDS=()
word=
for ((i = 0; i < ${#COMP_LINE}; i++)); do
    c=${COMP_LINE:i:1}
    if [[ $c == [[:space:]] ]]; then
        [[ -n $word ]] && COMP_WORDS+=("$word")
        word=
    elif [[ $c == [=:] ]]; then
        if [[ -n $word && $word != *[=:] ]]; then COMP_WORDS+=("$word"); word=; fi
        word+=$c
    else
        if [[ $word == *[=:] ]]; then COMP_WORDS+=("$word"); word=; fi
        word+=$c
    fi
done
COMP_WORDS+=("$word")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_TYPE=9
COMP_KEY=9

registered=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null) || exit 3
function=${registered##*-F }
function=${function%% *}
COMPREPLY=()
"$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}"
