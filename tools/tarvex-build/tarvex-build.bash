# bash completion for tarvex-build: subcommands, their options, files.
_tarvex_build() {
  local cur prev command
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "make list verify help --help --version" -- "$cur"))
    return
  fi
  command=${COMP_WORDS[1]}
  case $prev in
    -o|--output|--stub|--password-file|--config|--icon)
      COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --overwrite)
      COMPREPLY=($(compgen -W "always never ask" -- "$cur")); return ;;
    --elevation)
      COMPREPLY=($(compgen -W "invoker highest admin" -- "$cur")); return ;;
    --codepage)
      COMPREPLY=($(compgen -W "874 932 936 949 950 1250 1251 1252 1253 1254 1255 1256 1257 1258" -- "$cur")); return ;;
    --version-info)
      COMPREPLY=($(compgen -W "CompanyName= FileDescription= FileVersion= LegalCopyright= OriginalFilename= ProductName=
                               ProductVersion= Comments= FileVersionNumber= ProductVersionNumber=" -- "$cur"))
      compopt -o nospace 2>/dev/null; return ;;
    -l|--level|--threads|--password|--caption|--default-dir|--command|--exclude|--include|--banner|--open)
      return ;;
  esac
  local options
  case $command in
    make) options="--output --stub --level --no-dir-entries --exclude --include --follow-links --skip-links
                   --password --password-file --codepage --utf8-names --threads --config --quiet --verbose --dry-run
                   --caption --default-dir --temp-dir --command --hide-run-choice --hide-file-list --hide-overwrite-choice
                   --overwrite --icon --version-info --elevation --banner --open --no-page --help" ;;
    list) options="--verbose --long --json --config-out --codepage --quiet --help" ;;
    verify) options="--verbose --json --password --password-file --codepage --quiet --help" ;;
    help) COMPREPLY=($(compgen -W "make list verify" -- "$cur")); return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _tarvex_build tarvex-build
