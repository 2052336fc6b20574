#!/usr/bin/env bash
# Plays the playback benchmark's clips with ffplay, with mpv --vo=x11 and with our player, each
# under Xvfb in a window of the clip's size, and prints the CPU seconds each spent per second
# of media side by side. ffplay and mpv come from Debian's packages, installed here when
# missing. Our figure comes from bench_playback --x11 (virtual sound sink); mpv plays with
# --ao=null and ffplay with SDL's dummy audio driver, so no player pays for a sound device.
#
#   bench/compare_players.sh [BUILD_DIR]     (default build/plain, with the benchmarks built)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/plain}
clips=${QV_BENCH_CLIPS:-${TMPDIR:-/tmp}/qv-bench-clips}

if [ "${QV_COMPARE_INSIDE:-}" != 1 ]; then
  missing=()
  command -v ffplay >/dev/null || missing+=(ffmpeg)
  command -v mpv >/dev/null || missing+=(mpv)
  command -v xvfb-run >/dev/null || missing+=(xvfb xauth)
  if [ ${#missing[@]} -gt 0 ]; then
    SUDO=
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    echo "Installing: ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  [ -x "$build/bench/bench_playback" ] || { echo "no $build/bench/bench_playback: build the benchmarks first"; exit 1; }
  export QV_COMPARE_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$build"
fi

# Runs a program and prints the CPU seconds (user + system) it and its children used.
cpu_of() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.2f" % (usage.ru_utime + usage.ru_stime))
PY
}

mkdir -p "$clips"
ours_log=$(mktemp)
trap 'rm -f "$ours_log"' EXIT
"$build/bench/bench_playback" --x11 --no-seek --clips "$clips" | tee "$ours_log"

printf '\n%-10s %-8s %12s %12s %12s %10s\n' clip seconds ours mpv-x11 ffplay ours/mpv
for spec in "1080p30 1920 1080 mp4" "720p60 1280 720 mkv"; do
  read -r name width height ext <<<"$spec"
  clip="$clips/$name.$ext"
  [ -f "$clip" ] || continue
  seconds=20
  ours=$(awk -v n="== $name" '$0 ~ n {found=1} found && /^cpu/ {print $2; exit}' "$ours_log")
  mpv_cpu=$(cpu_of mpv --no-config --really-quiet --vo=x11 --ao=null --no-border --geometry="${width}x${height}+0+0" \
                    --autofit="${width}x${height}" "$clip")
  ffplay_cpu=$(SDL_AUDIODRIVER=dummy cpu_of ffplay -autoexit -loglevel quiet -x "$width" -y "$height" \
                    -left 0 -top 0 -noborder "$clip")
  mpv_rate=$(awk -v c="$mpv_cpu" -v s="$seconds" 'BEGIN {printf "%.3f", c / s}')
  ffplay_rate=$(awk -v c="$ffplay_cpu" -v s="$seconds" 'BEGIN {printf "%.3f", c / s}')
  ratio=$(awk -v a="$ours" -v b="$mpv_rate" 'BEGIN {if (b > 0) printf "%.2fx", a / b; else print "-"}')
  printf '%-10s %-8s %12s %12s %12s %10s\n' "$name" "$seconds" "$ours" "$mpv_rate" "$ffplay_rate" "$ratio"
done
echo "(CPU seconds per second of media; target: ours at most 0.8x mpv --vo=x11)"
