# bash completion for tarvex-build: the subcommands, their options, the values
# of those that take one (written "--name VALUE" or "--name=VALUE"), and the
# files that fit each place: *.ico for --icon, *.toml for --config, *.exe for
# the output and the stub, *.exe and *.zip for what list and verify read, any
# file or folder for make's SOURCEs; directories wherever a file goes, to walk
# into. tests/package/completion_test.sh checks it against the tool's help.

# COMPREPLY: the directories, and the files whose names end in one of the
# extensions given (in any case), that start with $1; every file when no
# extension is given.
# (One name a line, taken as it is: a name may hold spaces or "[*?".)
_tarvex_build_files() {
  local cur=$1 ext pattern i c
  shift
  if [ $# -eq 0 ]; then
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
  fi
  mapfile -t COMPREPLY < <(compgen -d -- "$cur")
  for ext; do
    pattern=
    for ((i = 0; i < ${#ext}; i++)); do
      c=${ext:i:1}
      pattern+="[${c,,}${c^^}]"
    done
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -X "!*.$pattern" -- "$cur")
  done
}

# COMPREPLY: the values of the option $2 of the subcommand $1 that start with
# $3. Fails when that option takes no value.
_tarvex_build_value() {
  local command=$1 option=$2 cur=$3
  case $command:$option in
    make:-o | make:--output) _tarvex_build_files "$cur" exe ;;
    make:--stub) _tarvex_build_files "$cur" exe ;;
    make:--config) _tarvex_build_files "$cur" toml ;;
    make:--icon) _tarvex_build_files "$cur" ico ;;
    make:--password-file | verify:--password-file) _tarvex_build_files "$cur" ;;
    make:-l | make:--level) COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7 8 9 10 11 12" -- "$cur")) ;;
    make:--overwrite) COMPREPLY=($(compgen -W "always never ask" -- "$cur")) ;;
    make:--elevation) COMPREPLY=($(compgen -W "invoker highest admin" -- "$cur")) ;;
    *:--codepage)
      COMPREPLY=($(compgen -W "874 932 936 949 950 1250 1251 1252 1253 1254 1255 1256 1257 1258" -- "$cur")) ;;
    make:--version-info)
      COMPREPLY=($(compgen -W "CompanyName= FileDescription= FileVersion= LegalCopyright= OriginalFilename= ProductName=
                               ProductVersion= Comments= FileVersionNumber= ProductVersionNumber=" -- "$cur"))
      compopt -o nospace 2>/dev/null ;;
    # Texts, patterns and numbers: nothing to offer.
    make:--password | verify:--password | make:--threads | make:--caption | make:--default-dir | make:--command | \
      make:--exclude | make:--include) COMPREPLY=() ;;
    *) return 1 ;;
  esac
  return 0
}

_tarvex_build() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev= command=${COMP_WORDS[1]-} i
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "make list verify help --help --version" -- "$cur"))
    return
  fi
  case $command in
    help | --help | -h)
      [ "$COMP_CWORD" -eq 2 ] && COMPREPLY=($(compgen -W "make list verify" -- "$cur"))
      return ;;
    make | list | verify) ;;
    *) return ;;
  esac

  # An option's value. With "=" in COMP_WORDBREAKS (bash's default),
  # "--name=VALUE" arrives as the words "--name" "=" "VALUE", and as "--name"
  # "=" right after the "="; otherwise as one word, whose "--name=" part each
  # reply must repeat.
  if [ "$cur" = "=" ] && _tarvex_build_value "$command" "$prev" ""; then
    return
  elif [ "$prev" = "=" ] && [ "$COMP_CWORD" -ge 3 ]; then
    _tarvex_build_value "$command" "${COMP_WORDS[COMP_CWORD-2]}" "$cur"
    return
  elif [[ $cur == --*=* ]]; then
    if _tarvex_build_value "$command" "${cur%%=*}" "${cur#*=}"; then
      for i in "${!COMPREPLY[@]}"; do
        COMPREPLY[i]=${cur%%=*}=${COMPREPLY[i]}
      done
    fi
    return
  elif _tarvex_build_value "$command" "$prev" "$cur"; then
    return
  fi

  local options
  case $command in
    make) options="--output --stub --level --no-dir-entries --exclude --include --follow-links --skip-links
                   --password --password-file --codepage --utf8-names --threads --config --quiet --caption --default-dir
                   --temp-dir --command --hide-run-choice --hide-file-list --hide-overwrite-choice --overwrite
                   --icon --version-info --elevation --help" ;;
    list) options="--verbose --long --json --config-out --codepage --quiet --help" ;;
    verify) options="--verbose --json --strict --password --password-file --codepage --quiet --help" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [ "$command" = make ]; then
    _tarvex_build_files "$cur"
  else
    _tarvex_build_files "$cur" exe zip
  fi
}
complete -o filenames -F _tarvex_build tarvex-build
