#!/usr/bin/env bash
# Start-up of the app against a bare Qt Quick window that loads the same Qt
# modules (bench/bare_window.cpp) and a plain one that loads only QtQuick
# (bench/plain_window.cpp): 5 runs of each, alternating, every run with fresh
# settings in its own HOME and XDG folders (the app starts signed out), under
# Xvfb with Mesa's software GL. Each program prints
#   first-frame <ms since process start> rss <VmRSS kB> libs <shared libraries mapped>
# at its first frame under VELLORAN_BENCH=1; this prints the medians and ratios,
# the libraries the app maps beyond the plain window (from the first run), and
# where the resident memory lies at the first frame, by kind of mapping, for the
# bare window and the app (from the first run's /proc/<pid>/smaps).
#
#   taskset -c 0,1 bench/first_window.sh [build dir]   (default: $VELLORAN_BUILD_DIR or build/)
# Uses $DISPLAY when set, else starts an Xvfb of its own.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${1:-${VELLORAN_BUILD_DIR:-$root/build}}"
bare="$build/bench/bare_window"
plain="$build/bench/plain_window"
app="$build/src/app/velloran"
runs=5
for p in "$bare" "$plain" "$app"; do
  [ -x "$p" ] || { echo "first_window: $p is not built (cmake --build $build --target bare_window plain_window velloran)" >&2; exit 1; }
done

tmp=$(mktemp -d /tmp/velloran-bench.XXXXXX)
xpid=""
cleanup() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -z "${DISPLAY:-}" ]; then
  . "$root/scripts/lib/xvfb.sh"
  xvfb_start 150 199 "$tmp/xvfb.log" || { echo "first_window: Xvfb did not start" >&2; exit 1; }
  xpid=$XVFB_PID
  export DISPLAY="$XVFB_DISPLAY"
fi

export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 VELLORAN_BENCH=1
bus=()
command -v dbus-run-session >/dev/null 2>&1 && bus=(dbus-run-session --)

# One run: prints "<ms> <kB> <libs>", or nothing when the program printed no first-frame line.
# The libraries it mapped at its first frame go to $2 and its memory map to $3 when given.
run_once() {
  local program=$1 libs=${2:-} smaps=${3:-} home
  home=$(mktemp -d "$tmp/run.XXXXXX")
  mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" VELLORAN_BENCH_LIBS="$libs" VELLORAN_BENCH_SMAPS="$smaps" timeout 60 "${bus[@]}" "$program" 2>"$home/stderr" \
    | sed -n 's/^first-frame \([0-9][0-9]*\) rss \([0-9][0-9]*\) libs \([0-9][0-9]*\)$/\1 \2 \3/p' | head -n 1
  rm -rf "$home"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print ""; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$tmp/bare"; : >"$tmp/plain"; : >"$tmp/app"
echo "cpus $(nproc), load average at start $(cut -d' ' -f1-3 /proc/loadavg)"
for i in $(seq 1 $runs); do
  for which in bare plain app; do
    case $which in bare) program=$bare ;; plain) program=$plain ;; app) program=$app ;; esac
    libs=""; smaps=""
    [ "$i" = 1 ] && { libs="$tmp/$which.libs"; smaps="$tmp/$which.smaps"; }
    line=$(run_once "$program" "$libs" "$smaps")
    if [ -z "$line" ]; then
      echo "run $i $which: no first-frame line" >&2
    else
      read -r ms kb libs <<<"$line"
      echo "run $i $which: first frame $ms ms, rss $kb kB, $libs shared libraries (load $(cut -d' ' -f1 /proc/loadavg))"
      echo "$line" >>"$tmp/$which"
    fi
  done
done
echo "load average at end $(cut -d' ' -f1-3 /proc/loadavg)"

# What the app maps at its first frame beyond the plain window (first run of each), by file name.
if [ -s "$tmp/plain.libs" ] && [ -s "$tmp/app.libs" ]; then
  names() { sed 's|.*/||' "$1" | sort -u; }
  extra=$(comm -13 <(names "$tmp/plain.libs") <(names "$tmp/app.libs"))
  echo "velloran maps $(printf '%s\n' "$extra" | grep -c .) libraries beyond plain_window: $(printf '%s\n' "$extra" | tr '\n' ' ')"
fi

# Resident memory at the first frame by kind of mapping, in kB: "<kind> <kB>" lines.
# Anonymous memory holds malloc's arenas and large blocks, the QML engine's heap and
# the software renderer's buffers; the allocator's own figures follow as "malloc-*".
breakdown() {
  awk -v program="$2" '
    function kind(path) {
      if (path == "") return "anonymous"
      if (path == "[heap]") return "heap(brk)"
      if (path ~ /^\[/) return "stack-and-kernel"
      if (path == program) return "program(code,qml,resources)"
      if (path ~ /(dri|gallium|swrast|LLVM|libGL|libEGL|libgbm|libglapi|libdrm)/) return "gl(mesa)"
      if (path ~ /\.(ttf|otf|ttc|pcf|pfb)(\.gz)?$/ || path ~ /fontconfig/) return "fonts"
      if (path ~ /(libQt6Qml|libQt6Quick|\/qml\/)/) return "qt-quick-and-qml-libraries"
      if (path ~ /libQt6/) return "other-qt-libraries"
      if (path ~ /\.so(\.|$)/) return "other-libraries"
      return "other-files"
    }
    /^[0-9a-f]+-[0-9a-f]+ / { path = ""; for (i = 6; i <= NF; i++) path = path (i > 6 ? " " : "") $i; k = kind(path); next }
    /^Rss:/ { rss[k] += $2; next }
    /^malloc in-use/ { printf "malloc-in-use %d\nmalloc-free %d\n", $3, $5 }
    END { for (k in rss) printf "%s %d\n", k, rss[k] }' "$1" | sort
}
if [ -s "$tmp/bare.smaps" ] && [ -s "$tmp/app.smaps" ]; then
  echo "resident memory at the first frame by kind (first run, kB):"
  breakdown "$tmp/bare.smaps" "$bare" >"$tmp/bare.kinds"
  breakdown "$tmp/app.smaps" "$app" >"$tmp/app.kinds"
  join -a1 -a2 -e 0 -o 0,1.2,2.2 "$tmp/bare.kinds" "$tmp/app.kinds" |
    awk '{ printf "  %-30s bare %8d  app %8d  app-bare %+8d\n", $1, $2, $3, $3 - $2 }'
fi

col() { cut -d' ' -f"$2" "$tmp/$1" | median; }
for which in bare plain app; do
  [ -n "$(col $which 1)" ] || { echo "first_window: $which never printed its first-frame line (is VELLORAN_BENCH handled?)" >&2; exit 1; }
done
bare_ms=$(col bare 1); bare_kb=$(col bare 2)
plain_ms=$(col plain 1); plain_kb=$(col plain 2)
app_ms=$(col app 1); app_kb=$(col app 2); app_libs=$(col app 3)
echo "bare_window  median first frame ${bare_ms} ms, rss ${bare_kb} kB, $(col bare 3) libraries ($(wc -l <"$tmp/bare") runs)"
echo "plain_window median first frame ${plain_ms} ms, rss ${plain_kb} kB, $(col plain 3) libraries ($(wc -l <"$tmp/plain") runs)"
echo "velloran     median first frame ${app_ms} ms, rss ${app_kb} kB, ${app_libs} libraries ($(wc -l <"$tmp/app") runs)"
awk -v a="$app_ms" -v b="$bare_ms" -v ar="$app_kb" -v br="$bare_kb" \
  'BEGIN { printf "ratio        time %.2fx, rss %.2fx (against bare_window)\n", a / b, ar / br }'
awk -v a="$app_ms" -v p="$plain_ms" -v ar="$app_kb" -v pr="$plain_kb" -v l="$app_libs" \
  'BEGIN { printf "first_window: libs=%s (target 80) rss_ratio_plain=%.2f (target 1.30) time_ratio_plain=%.2f\n", l, ar / pr, a / p }'
