#!/usr/bin/env bash
# Signed-in start of the app against the bare Qt Quick window of first_window.sh
# (bench/bare_window.cpp), by first_window.sh's method: 5 runs of each, alternating,
# every run in a fresh HOME and XDG folders, under Xvfb with Mesa's software GL.
#
# A local chat server (bench/signed_in_server) holds 500 conversations (LargeSeed);
# one untimed start of the app signs a profile in to it (the token moves into a test
# keyring of this run's own, on a private D-Bus bus) and leaves its caches. Each
# timed app run starts over a copy of that profile and reports, under
# VELLORAN_BENCH=1 VELLORAN_BENCH_UNTIL=list, the time from process start to the
# first frame that shows rows of the conversation list, its resident memory then,
# its resident memory 5 s later, and (VELLORAN_BENCH_OPEN=10) its resident memory
# after it has then opened the list's first ten conversations, one a second. The bare window reports its first frame and
# its memory then and 5 s later. A third run in each round starts the same profile
# while the server is stopped (SIGSTOP: it accepts nothing and answers nothing):
# the stored list drawn with the server unreachable.
#
#   taskset -c 0,1 bench/signed_in_start.sh [build dir [baseline app]]   (default: $VELLORAN_BUILD_DIR or build/)
# A baseline app (another build's velloran) adds a fourth run to each round, over the
# same profile with the server answering, for a before/after comparison in one run.
# VELLORAN_BENCH_APP_WRAP="heaptrack -o <file>" (or another wrapper) runs the timed app
# runs under it, for a look at what the memory holds.
# Uses $DISPLAY when set, else starts an Xvfb of its own. The last line, for scripts:
#   signed_in_start: list_ms=<median> bare_ms=<median> ratio=<list/bare> rss_ratio=<app/bare, 5 s after> offline_ratio=<offline list/bare>
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${1:-${VELLORAN_BUILD_DIR:-$root/build}}"
baseline="${2:-}"
bare="$build/bench/bare_window"
app="$build/src/app/velloran"
server="$build/bench/signed_in_server"
runs=${VELLORAN_BENCH_RUNS:-5}
for p in "$bare" "$app" "$server"; do
  [ -x "$p" ] || { echo "signed_in_start: $p is not built (cmake --build $build --target bare_window velloran signed_in_server)" >&2; exit 1; }
done
for t in dbus-daemon gnome-keyring-daemon secret-tool; do
  command -v "$t" >/dev/null 2>&1 || { echo "signed_in_start: $t is missing (scripts/setup installs it)" >&2; exit 1; }
done

tmp=$(mktemp -d /tmp/velloran-bench.XXXXXX)
pids=()
spid=""
cleanup() {
  [ -n "$spid" ] && { kill -CONT "$spid" 2>/dev/null; kill "$spid" 2>/dev/null; wait "$spid" 2>/dev/null; }
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -z "${DISPLAY:-}" ]; then
  . "$root/scripts/lib/xvfb.sh"
  xvfb_start 150 199 "$tmp/xvfb.log" || { echo "signed_in_start: Xvfb did not start" >&2; exit 1; }
  pids+=("$XVFB_PID")
  export DISPLAY="$XVFB_DISPLAY"
fi

# A private session bus (no services of the machine's) and an unlocked keyring on it,
# whose files live in this run's folder.
bus=$(dbus-daemon --config-file="$root/tests/common/test-bus.conf" --fork --print-address=1 --print-pid=1) \
  || { echo "signed_in_start: dbus-daemon did not start" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | sed -n 1p)
pids+=("$(echo "$bus" | sed -n 2p)")
mkdir -p "$tmp/keyring/data" "$tmp/keyring/runtime"
chmod 700 "$tmp/keyring/runtime"
kr=$(echo -n "velloran-bench" | HOME="$tmp/keyring" XDG_DATA_HOME="$tmp/keyring/data" XDG_RUNTIME_DIR="$tmp/keyring/runtime" \
  gnome-keyring-daemon --unlock --components=secrets --daemonize 2>"$tmp/keyring.log")
kpid=$(echo "$kr" | sed -n 's/^GNOME_KEYRING_PID=//p')
[ -n "$kpid" ] && pids+=("$kpid")
keyring_ok=0
for _ in $(seq 1 50); do
  if echo -n probe | secret-tool store --label=velloran-probe velloran probe 2>/dev/null; then
    secret-tool clear velloran probe 2>/dev/null
    keyring_ok=1
    break
  fi
  sleep 0.1
done
[ "$keyring_ok" = 1 ] || { echo "signed_in_start: the test keyring is not usable" >&2; cat "$tmp/keyring.log" >&2; exit 1; }

export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 VELLORAN_BENCH=1 VELLORAN_BENCH_LATER_MS=5000
# The account site and the update host on a closed loopback port: the runs reach no other machine.
export VELLORAN_CLOUD_BASE=http://127.0.0.1:9 VELLORAN_TEST_UPDATE_HOST=127.0.0.1:9

# The server and the profile signed in to it.
profile="$tmp/profile"
mkdir -p "$profile/config/Velloran" "$profile/data" "$profile/cache"
"$server" "$profile/config/Velloran/settings.vdat" >"$tmp/server.out" 2>"$tmp/server.log" &
spid=$!
for _ in $(seq 1 300); do
  grep -q '^ready ' "$tmp/server.out" 2>/dev/null && break
  kill -0 "$spid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^ready ' "$tmp/server.out" || { echo "signed_in_start: the server did not start" >&2; cat "$tmp/server.log" >&2; exit 1; }

# One run over a copy of the profile (or an empty HOME): prints the program's bench lines.
run_once() {
  local program=$1 from=$2 home
  home=$(mktemp -d "$tmp/run.XXXXXX")
  if [ -n "$from" ]; then cp -a "$from/." "$home/"; fi
  mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" VELLORAN_BENCH_UNTIL="${until_what:-}" timeout "${run_timeout:-60}" ${wrap:-} "$program" 2>"$home/stderr"
  if [ -n "${keep_home:-}" ]; then
    rm -rf "$keep_home" && mv "$home" "$keep_home"
  else
    rm -rf "$home"
  fi
}
# "<ms> <kB then> <kB 5 s later> <kB after the openings> <heap kB 5 s later> <heap kB after
# the openings>" from a run's lines: the first-frame or list-frame line, then "later", then
# "opened" when the run opened conversations ("-" for a figure a run did not print).
parse() {
  awk -v key="$1" '$1 == key && $3 == "rss" && ms == "" { ms = $2; kb = $4 }
    $1 == "later" && $2 == "rss" { later = $3; lh = ($4 == "heap" ? $5 : "-") }
    $1 == "opened" && $3 == "rss" { opened = $4; oh = ($5 == "heap" ? $6 : "-") }
    END { if (ms != "" && later != "") print ms, kb, later, (opened == "" ? "-" : opened), lh, (oh == "" ? "-" : oh) }'
}
# The app's timed runs open this many conversations after the 5 s figure.
opens=${VELLORAN_BENCH_OPENS:-10}

# The sign-in: the app's first start over the profile fetches the list and stores it.
keep_home="$tmp/signed-in" until_what=list run_once "$app" "$profile" >"$tmp/signin.out"
if [ -z "$(parse list-frame <"$tmp/signin.out")" ]; then
  echo "signed_in_start: the signing-in start drew no list" >&2
  cat "$tmp/signin.out" "$tmp/signed-in/stderr" "$tmp/server.log" >&2 2>/dev/null
  exit 1
fi
rm -rf "$tmp/signed-in/runtime" "$tmp/signed-in/stderr"

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print ""; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "cpus $(nproc), load average at start $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$tmp/bare"; : >"$tmp/app"; : >"$tmp/offline"; : >"$tmp/offline-shell"; : >"$tmp/baseline"
kinds="bare app offline"; [ -n "$baseline" ] && kinds="bare app baseline offline"
for i in $(seq 1 $runs); do
  for which in $kinds; do
    case $which in
      bare) line=$(until_what= run_once "$bare" "" | parse first-frame) ;;
      app) line=$(wrap=${VELLORAN_BENCH_APP_WRAP:-} VELLORAN_BENCH_OPEN=$opens until_what=list run_once "$app" "$tmp/signed-in" | parse list-frame) ;;
      baseline) line=$(VELLORAN_BENCH_OPEN=$opens until_what=list run_once "$baseline" "$tmp/signed-in" | parse list-frame) ;;
      offline)
        # Given 20 s to draw rows; without them, its first frame (the shell) is kept apart.
        kill -STOP "$spid"
        out=$(until_what=list run_timeout=20 run_once "$app" "$tmp/signed-in")
        kill -CONT "$spid"
        line=$(echo "$out" | parse list-frame)
        if [ -z "$line" ]; then
          shell=$(echo "$out" | awk '$1 == "first-frame" { print $2; exit }')
          [ -n "$shell" ] && { echo "run $i offline: no rows within 20 s; first frame (no list) $shell ms (load $(cut -d' ' -f1 /proc/loadavg))"; echo "$shell" >>"$tmp/offline-shell"; continue; }
        fi ;;
    esac
    if [ -z "$line" ]; then
      echo "run $i $which: no frame line" >&2
    else
      read -r ms kb later opened lheap oheap <<<"$line"
      [ "$opened" = - ] && opened=""
      [ "$lheap" = - ] && lheap=""; [ "$oheap" = - ] && oheap=""
      echo "run $i $which: frame ${ms} ms, rss ${kb} kB, 5 s later ${later} kB${lheap:+ (heap $lheap kB)}${opened:+, after $opens opened ${opened} kB}${oheap:+ (heap $oheap kB)} (load $(cut -d' ' -f1 /proc/loadavg))"
      echo "$line" >>"$tmp/$which"
    fi
  done
done
echo "load average at end $(cut -d' ' -f1-3 /proc/loadavg)"

col() { cut -d' ' -f"$2" "$tmp/$1" | median; }
for which in bare app; do
  [ -n "$(col $which 1)" ] || { echo "signed_in_start: no $which run printed its frame line" >&2; exit 1; }
done
bare_ms=$(col bare 1); app_ms=$(col app 1); off_ms=$(col offline 1)
echo "bare_window         median first frame ${bare_ms} ms, rss $(col bare 2) kB, 5 s later $(col bare 3) kB ($(wc -l <"$tmp/bare") runs)"
# The median of a column over the runs that have it.
colany() { awk -v f="$2" 'NF >= f && $f != "-" { print $f }' "$tmp/$1" | median; }
opened_of() {
  local m h; m=$(colany "$1" 4); h=$(colany "$1" 5)
  [ -n "$m" ] && echo ", after $opens opened $m kB${h:+ (heap $h kB, then $(colany "$1" 6) kB)}"
}
echo "velloran signed in  median list frame ${app_ms} ms, rss $(col app 2) kB, 5 s later $(col app 3) kB$(opened_of app) ($(wc -l <"$tmp/app") runs)"
if [ -s "$tmp/baseline" ]; then
  echo "baseline signed in  median list frame $(col baseline 1) ms, rss $(col baseline 2) kB, 5 s later $(col baseline 3) kB$(opened_of baseline) ($(wc -l <"$tmp/baseline") runs)"
fi
if [ -n "$off_ms" ]; then
  echo "velloran offline    median list frame ${off_ms} ms, rss $(col offline 2) kB, 5 s later $(col offline 3) kB ($(wc -l <"$tmp/offline") runs)"
fi
if [ -s "$tmp/offline-shell" ]; then
  echo "velloran offline    no rows drawn in $(wc -l <"$tmp/offline-shell") runs; median first frame without them $(median <"$tmp/offline-shell") ms"
fi
opened_kb=$(colany app 4)
[ -n "$opened_kb" ] && awk -v o="$opened_kb" -v br="$(col bare 3)" -v n="$opens" \
  'BEGIN { printf "velloran after %s opened: rss %s kB = %.2f x the bare window 5 s after its frame\n", n, o, o / br }'
awk -v a="$app_ms" -v b="$bare_ms" -v o="$off_ms" -v ar="$(col app 3)" -v br="$(col bare 3)" \
  'BEGIN { printf "signed_in_start: list_ms=%s bare_ms=%s ratio=%.2f rss_ratio=%.2f offline_ratio=%s\n", a, b, a / b, ar / br, o == "" ? "none" : sprintf("%.2f", o / b) }'
