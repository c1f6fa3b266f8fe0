# shellcheck shell=bash
# Sourced by the scripts that need a private X server.
#
# xvfb_start FIRST LAST LOG [Xvfb options...]
# Starts Xvfb (1280x1024, 24 bits, no TCP) on the first free display number from FIRST
# to LAST, its output in LOG. On success sets XVFB_DISPLAY (":N") and XVFB_PID (the
# server, a child of the calling shell) and returns 0; returns 1 when none started.
# A display is ours only when its lock file names our server: two runs started at once
# may both try one number, and the loser's xdpyinfo would answer from the winner's.
xvfb_start() {
  local first=$1 last=$2 log=$3 n pid
  shift 3
  XVFB_DISPLAY=""
  XVFB_PID=""
  for n in $(seq "$first" "$last"); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp "$@" >"$log" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
      if xdpyinfo -display ":$n" >/dev/null 2>&1; then
        # shellcheck disable=SC2034  # both are for the caller
        if [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$pid" ]; then
          XVFB_DISPLAY=":$n"
          XVFB_PID=$pid
          return 0
        fi
        break
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
  done
  return 1
}
