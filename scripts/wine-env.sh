# Wine set-up shared by scripts/e2e.sh and scripts/screenshots.sh. Source it,
# then call
#
#   wine_env_up PREFIX
#   wine_env_scratch                # optional: sets wine_env_scratch_dir
#   wine_env_run COMMAND [ARGS]     # its exit status is the command's
#
# which starts an X server of its own (Xvfb; it picks a free display itself
# through -displayfd), uses the private Wine prefix PREFIX (made with
# `wineboot -i` when it is missing, reused while it is there), turns off
# window-manager handling there (Managed=N), and keeps one wineserver for the
# whole run. It exports DISPLAY, WINEPREFIX, WINEARCH, WINEDEBUG and
# WINEDLLOVERRIDES, and sets an EXIT trap (wine_env_down) that ends what it
# started: the command of wine_env_run if it still runs, the prefix's
# processes through `wineserver -k`, then that server and the X server by
# their pids, and removes the scratch folder; every wait is bounded. On a failure it says why on stderr and
# returns non-zero; the trap still cleans up.
#
# The X server and the wineserver run in sessions of their own, so that a
# Ctrl-C meant for the script does not end them under a running test; the
# command runs in the background, so that the script's INT and TERM traps
# fire at once instead of after the command.
#
# For scripts (no job control), and safe under `set -euo pipefail`.

# One screen for the tests and the pictures: room for a dialog and the
# dialogs it opens at 96 dots per inch. A script may set another before it
# sources this file (the pictures at a higher DPI take a larger one).
WINE_ENV_SCREEN=${WINE_ENV_SCREEN:-1024x768x24}

wine_env_xvfb_pid=
wine_env_server_pid=
wine_env_job_pid=
wine_env_display_file=
wine_env_prefix=
wine_env_scratch_dir=

# True once pid $2 has ended, polling for at most $1 tenths of a second.
wine_env_gone_within() {
  local tenths=$1 pid=$2 _
  for _ in $(seq "$tenths"); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$pid" 2>/dev/null
}

# Ends a process this script started: TERM, a bounded wait, then KILL.
wine_env_end_pid() {
  local pid=$1
  [ -n "$pid" ] || return 0
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wine_env_gone_within 50 "$pid" || kill -9 "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}

wine_env_down() {
  wine_env_end_pid "$wine_env_job_pid"
  wine_env_job_pid=
  if [ -n "$wine_env_prefix" ]; then
    # -k ends every process of this prefix, then its server.
    WINEPREFIX=$wine_env_prefix timeout 30 wineserver -k >/dev/null 2>&1 || true
  fi
  if [ -n "$wine_env_server_pid" ]; then
    wine_env_gone_within 100 "$wine_env_server_pid" || true
    wine_env_end_pid "$wine_env_server_pid"
    wine_env_server_pid=
  fi
  wine_env_end_pid "$wine_env_xvfb_pid"
  wine_env_xvfb_pid=
  [ -z "$wine_env_display_file" ] || rm -f "$wine_env_display_file"
  wine_env_display_file=
  wine_env_prefix=
  if [ -n "$wine_env_scratch_dir" ]; then
    if [ -n "${SFX_E2E_KEEP:-}" ]; then
      echo "wine set-up: kept $wine_env_scratch_dir" >&2
    else
      rm -rf "$wine_env_scratch_dir"
    fi
  fi
  wine_env_scratch_dir=
}

wine_env_say() {
  echo "wine set-up: $*" >&2
}

# Makes a fresh, empty folder /tmp/sfx-XXXXXX for the files that the Windows
# programs open, and names it in wine_env_scratch_dir. Its Windows form
# (Z:\tmp\sfx-XXXXXX, through the Z: drive that maps /) is 17 characters
# whatever the path of the checkout or of TMPDIR, which leaves the tests room
# below MAX_PATH for long names and deep trees. wine_env_down removes it,
# unless SFX_E2E_KEEP is set. Call it after wine_env_up.
wine_env_scratch() {
  [ "$(readlink "$WINEPREFIX/dosdevices/z:")" = / ] || { wine_env_say "the prefix has no Z: drive on /"; return 1; }
  wine_env_scratch_dir=$(mktemp -d /tmp/sfx-XXXXXX) || { wine_env_say "no scratch folder in /tmp"; return 1; }
}

wine_env_run() {
  "$@" &
  wine_env_job_pid=$!
  local status=0
  wait "$wine_env_job_pid" || status=$?
  wine_env_job_pid=
  return $status
}

wine_env_up() {
  local prefix=$1 _
  trap wine_env_down EXIT
  trap 'exit 130' INT TERM

  wine_env_display_file=$(mktemp)
  # Xvfb writes the number of the display it took, once it accepts clients.
  setsid Xvfb -displayfd 3 -screen 0 "$WINE_ENV_SCREEN" -nolisten tcp 3>"$wine_env_display_file" >/dev/null 2>&1 &
  wine_env_xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$wine_env_display_file" ] && break
    kill -0 "$wine_env_xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$wine_env_display_file" ] || { wine_env_say "Xvfb did not start"; return 1; }
  export DISPLAY=":$(tr -dc 0-9 <"$wine_env_display_file")"

  export WINEPREFIX=$prefix
  export WINEARCH=win32
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  wine_env_prefix=$prefix

  # A server left over from an interrupted run of this prefix goes first.
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true

  local fresh=
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    fresh=1
  fi

  # One server for the whole run, so no step pays for its start-up; in the
  # foreground, so that its pid is known.
  setsid wineserver -f -p >/dev/null 2>&1 &
  wine_env_server_pid=$!
  # Wine clients find this server once it holds its lock; a client started
  # before that would start a server of its own.
  for _ in $(seq 100); do
    awk -v pid="$wine_env_server_pid" '$2 == "POSIX" && $5 == pid { held = 1 } END { exit !held }' /proc/locks &&
      break
    kill -0 "$wine_env_server_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$wine_env_server_pid" 2>/dev/null || { wine_env_say "wineserver did not start"; return 1; }

  if [ -n "$fresh" ]; then
    echo "wine set-up: creating the Wine prefix $WINEPREFIX"
    if ! timeout 300 wineboot -i >/dev/null 2>&1; then
      wine_env_down
      rm -rf "$WINEPREFIX"
      wine_env_say "wineboot -i failed"
      return 1
    fi
  else
    timeout 120 wineboot >/dev/null 2>&1 || { wine_env_say "wineboot failed (remove $WINEPREFIX to make it anew)"; return 1; }
  fi

  # Xvfb runs no window manager: windows the X11 driver hands to one would make
  # every closing dialog wait two seconds for a withdrawal that never comes.
  if ! grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
    timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 ||
      { wine_env_say "could not set Managed=N"; return 1; }
  fi
}
