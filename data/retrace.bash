# bash completion for retrace and retrace-kit. Commands, options and option values come from the
# program's own --help, so that they never differ from what it accepts.

_retrace_help_of() {
  "$@" --help 2>/dev/null
}

_retrace_complete() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=""
  ((COMP_CWORD > 1)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local program=${COMP_WORDS[0]}
  local path=() help subcommands i word
  help=$(_retrace_help_of "$program") || return 0
  # The kit's commands: each word that names a command of the one before it.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    subcommands=$(sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' <<<"$help")
    [[ -n $subcommands && " ${subcommands//$'\n'/ } " == *" $word "* ]] || continue
    path+=("$word")
    help=$(_retrace_help_of "$program" "${path[@]}") || return 0
  done
  subcommands=$(sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' <<<"$help")
  local options
  options=$(sed -n 's/^ *\(-[a-z],\)\{0,1\}\(--[a-z][a-z-]*\).*/\2/p' <<<"$help")

  if [[ $prev == --* && $cur != -* ]]; then
    # The value of an option: its choices (vga|ega) when it has some, a folder for DIR, a file
    # for a name with FILE or an extension in it (FILE.png, CODED.png), nothing for a number
    # (N, S) or other words, nor for a flag.
    local line
    line=$(grep -E -- "^ *(-[a-z],)?${prev}( |$)" <<<"$help" | head -n 1)
    if [[ $line =~ ^\ *(-[a-z],)?--[a-z-]+\ ([a-z0-9-]+(\|[a-z0-9-]+)+)(=|\ |$) ]]; then
      COMPREPLY=($(compgen -W "${BASH_REMATCH[2]//|/ }" -- "$cur"))
      return 0
    fi
    if [[ $line =~ ^\ *(-[a-z],)?--[a-z-]+\ ([A-Z][A-Za-z0-9.:|]*) ]]; then
      local value=${BASH_REMATCH[2]}
      if [[ $value == DIR ]]; then
        COMPREPLY=($(compgen -d -- "$cur"))
      elif [[ $value == *FILE* || $value == *.* ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
      else
        COMPREPLY=()
      fi
      return 0
    fi
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ -n $subcommands ]]; then
    COMPREPLY=($(compgen -W "$subcommands" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
  return 0
}

complete -o filenames -F _retrace_complete retrace retrace-kit
