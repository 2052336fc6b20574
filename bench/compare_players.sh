#!/usr/bin/env bash
# Plays the playback benchmark's clips with ffplay, with mpv --vo=x11 and with our player, each
# under Xvfb, and prints the CPU seconds each spent per second of media side by side (medians of
# several runs). Ours is measured twice: the real program (ui/qvplayer, with its windows, menus,
# toolbar timer and playlist; process_cpu.py reads the kernel's accounting of the process) and the
# engine alone into a bare window (bench_playback --x11). mpv plays with --ao=null, ffplay and our
# program with SDL's dummy audio driver (ours: the SDL sink), so no player pays for a sound device.
# Then: our program's CPU while it sits paused at the end of the clip, program start to first
# picture (bench_first_picture), and the figures through the program's windows in-process
# (bench_app_playback: pictures lost, audio/video offset, pause by a click, resize, full screen).
# ffplay and mpv come from Debian's packages, installed here when missing.
#
#   bench/compare_players.sh [BUILD_DIR]     (default build/plain, with the benchmarks built;
#                                             a release build gives the figures to quote)
#   QV_COMPARE_RUNS=N                        runs of each player on each clip (default 3)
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
  for program in bench/bench_playback bench/bench_first_picture bench/bench_app_playback ui/qvplayer; do
    [ -x "$build/$program" ] || { echo "no $build/$program: build the program and the benchmarks first"; exit 1; }
  done
  export QV_COMPARE_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$build"
fi

runs=${QV_COMPARE_RUNS:-3}
cpu_tool="$top/bench/process_cpu.py"

median() {
  sort -g | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
                 else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

mkdir -p "$clips"
engine_log=$(mktemp)
trap 'rm -f "$engine_log"' EXIT
for name in 1080p30 720p60; do
  "$build/bench/bench_playback" --x11 --no-seek --clips "$clips" --only "$name" | tee -a "$engine_log"
done

echo
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
results=()
for spec in "1080p30 1920 1080 mp4" "720p60 1280 720 mkv"; do
  read -r name width height ext <<<"$spec"
  clip="$clips/$name.$ext"
  [ -f "$clip" ] || continue
  seconds=20
  ours=() paused=() mpv=() ffplay=()
  for run in $(seq "$runs"); do
    out=$(SDL_AUDIODRIVER=dummy python3 "$cpu_tool" --media "$seconds" --paused 10 -- "$build/ui/qvplayer" "$clip")
    ours+=("$(awk '/^cpu/ {print $2}' <<<"$out")")
    paused+=("$(awk '/^paused/ {print $2}' <<<"$out")")
    mpv+=("$(python3 "$cpu_tool" -- mpv --no-config --really-quiet --vo=x11 --ao=null --no-border \
              --geometry="${width}x${height}+0+0" --autofit="${width}x${height}" "$clip" | awk '/^cpu/ {print $2}')")
    ffplay+=("$(SDL_AUDIODRIVER=dummy python3 "$cpu_tool" -- ffplay -autoexit -loglevel quiet -x "$width" \
              -y "$height" -left 0 -top 0 -noborder "$clip" | awk '/^cpu/ {print $2}')")
    echo "$name run $run: cpu seconds ours ${ours[-1]}, mpv ${mpv[-1]}, ffplay ${ffplay[-1]}; ours paused ${paused[-1]}%"
  done
  ours_rate=$(printf '%s\n' "${ours[@]}" | median | awk -v s="$seconds" '{printf "%.3f", $1 / s}')
  mpv_rate=$(printf '%s\n' "${mpv[@]}" | median | awk -v s="$seconds" '{printf "%.3f", $1 / s}')
  ffplay_rate=$(printf '%s\n' "${ffplay[@]}" | median | awk -v s="$seconds" '{printf "%.3f", $1 / s}')
  paused_median=$(printf '%s\n' "${paused[@]}" | median)
  engine=$(awk -v n="== $name" '$0 ~ n {found=1} found && /^cpu/ {print $2; exit}' "$engine_log")
  ratio=$(awk -v a="$ours_rate" -v b="$mpv_rate" 'BEGIN {if (b > 0) printf "%.2fx", a / b; else print "-"}')
  results+=("$(printf '%-10s %8s %10s %10s %10s %10s %10s %10s' "$name" "$seconds" "$ours_rate" "$engine" \
               "$mpv_rate" "$ffplay_rate" "$ratio" "$paused_median%")")
done
printf '\n%-10s %8s %10s %10s %10s %10s %10s %10s\n' clip seconds program engine mpv-x11 ffplay prog/mpv paused
printf '%s\n' "${results[@]}"
echo "(CPU seconds per second of media, medians of $runs runs; program: ui/qvplayer as a whole, start-up"
echo " included; engine: bench_playback into a bare window; paused: ui/qvplayer sitting paused at the end"
echo " of the clip, % of one core over 10 s; target: program at most 0.6x mpv --vo=x11 at 1080p30,"
echo " paused under 0.5%)"

echo
echo "== program start to first picture, 1080p30 (ui/qvplayer, warm cache)"
SDL_AUDIODRIVER=dummy "$build/bench/bench_first_picture" "$build/ui/qvplayer" "$clips/1080p30.mp4" 8

echo
for name in 1080p30 720p60; do
  "$build/bench/bench_app_playback" --clips "$clips" --only "$name"
done
