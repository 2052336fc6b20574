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
# Then the goals table on realistic clips (grain over the picture, the encoders' normal presets,
# AAC sound; made at bench time by bench_app_playback --make into the clip folder, never kept in
# the repository): 1080p30 H.264 8 Mb/s, 720p60 H.264, 2160p30 H.264 25 Mb/s, 2160p60 H.264,
# 2160p60 HEVC 10-bit, 1080p30 AV1 and VP9. For each: CPU per second of media of our program and
# of mpv --vo=x11 and their ratio, pictures presented and dropped (ours through the program's
# windows in-process; mpv's from its own counters), the worst interval between two new pictures
# (ours), the A/V offset at the end (ours: the last picture against its sound; mpv: its avsync),
# peak memory of each process, our CPU while paused, and the wall time of each play.
#
#   bench/compare_players.sh [BUILD_DIR]     (default build/plain, with the benchmarks built;
#                                             a release build gives the figures to quote)
#   QV_COMPARE_RUNS=N                        runs of each player on each clip (default 3)
#   QV_COMPARE_SET=simple|real|both          which part (default both)
#   QV_COMPARE_CLIPS="real-1080p30 ..."      the realistic clips to play (default all seven)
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
set_name=${QV_COMPARE_SET:-both}
cpu_tool="$top/bench/process_cpu.py"

median() {
  sort -g | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
                 else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

mkdir -p "$clips"
if [ "$set_name" != real ]; then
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
fi

[ "$set_name" = simple ] && exit 0

# ---- The goals table on realistic clips ----
echo
echo "== realistic clips, side by side (ours: ui/qvplayer, SDL dummy driver; mpv --vo=x11 --ao=null)"
real_clips=${QV_COMPARE_CLIPS:-"real-1080p30 real-720p60 real-2160p30 real-2160p60 real-2160p60-hevc10 real-1080p30-av1 real-1080p30-vp9"}
work=$(mktemp -d)
trap 'rm -rf "$work"; rm -f "${engine_log:-}"' EXIT
# mpv's own counters, written when it ends.
cat >"$work/stats.lua" <<'LUA'
local last = {}
for _, name in ipairs({"frame-drop-count", "decoder-frame-drop-count", "avsync", "estimated-frame-number"}) do
    mp.observe_property(name, "number", function(_, value) if value then last[name] = value end end)
end
mp.register_event("shutdown", function()
    local out = io.open(mp.get_opt("qvstats-file"), "w")
    if out then
        out:write(string.format("drops %d\ndecoder_drops %d\navsync %.3f\nframe %d\n",
            last["frame-drop-count"] or 0, last["decoder-frame-drop-count"] or 0, last["avsync"] or 0,
            last["estimated-frame-number"] or 0))
        out:close()
    end
end)
LUA
cat >"$work/mpv-x11" <<'SH'
#!/bin/sh
exec mpv --no-config --really-quiet --vo=x11 --ao=null --no-border --geometry=+0+0 --autofit=1920x1080 "$1"
SH
chmod +x "$work/mpv-x11"

rows=()
for name in $real_clips; do
  "$build/bench/bench_app_playback" --clips "$clips" --only "$name" --make >/dev/null || true
  clip="$clips/$name.mp4"
  [ -f "$clip" ] || { echo "no $clip"; continue; }
  seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$clip" | awk '{printf "%d", $1 + 0.5}')
  frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$clip")
  ours=() mpv=() ours_rss=() mpv_rss=() paused=() ours_wall=() mpv_wall=() mpv_drop=() mpv_sync=()
  for run in $(seq "$runs"); do
    out=$(SDL_AUDIODRIVER=dummy python3 "$cpu_tool" --media "$seconds" --paused 10 --timeout 600 -- \
          "$build/ui/qvplayer" "$clip" || true)
    ours+=("$(awk '/^cpu/ {print $2}' <<<"$out")")
    ours_wall+=("$(awk '/^wall/ {print $2}' <<<"$out")")
    ours_rss+=("$(awk '/^rss/ {print $2}' <<<"$out")")
    paused+=("$(awk '/^paused/ {print $2}' <<<"$out")")
    out=$(python3 "$cpu_tool" --timeout 600 -- mpv --no-config --really-quiet --vo=x11 --ao=null --no-border \
          --geometry=+0+0 --autofit=1920x1080 --script="$work/stats.lua" \
          --script-opts=qvstats-file="$work/mpv-stats" "$clip" || true)
    mpv+=("$(awk '/^cpu/ {print $2}' <<<"$out")")
    mpv_wall+=("$(awk '/^wall/ {print $2}' <<<"$out")")
    mpv_rss+=("$(awk '/^rss/ {print $2}' <<<"$out")")
    mpv_drop+=("$(awk '/^drops|^decoder_drops/ {n += $2} END {print n + 0}' "$work/mpv-stats" 2>/dev/null)")
    mpv_sync+=("$(awk '/^avsync/ {printf "%+.0f", $2 * 1000}' "$work/mpv-stats" 2>/dev/null)")
    echo "$name run $run: cpu s ours ${ours[-1]} (wall ${ours_wall[-1]} s), mpv ${mpv[-1]} (wall ${mpv_wall[-1]} s," \
         "dropped ${mpv_drop[-1]}, avsync ${mpv_sync[-1]} ms); rss ours ${ours_rss[-1]} MB, mpv ${mpv_rss[-1]} MB;" \
         "ours paused ${paused[-1]}%"
  done
  app=$("$build/bench/bench_app_playback" --clips "$clips" --only "$name" --plain 2>&1 || true)
  presented=$(awk '/^pictures/ {for (i = 1; i <= NF; i++) if ($i == "presented,") print $(i - 1)}' <<<"$app" | head -1)
  lost=$(awk '/^pictures/ {for (i = 1; i <= NF; i++) if ($i == "lost,") print $(i - 1)}' <<<"$app" | head -1)
  worst=$(awk '/^worst interval/ {print $3}' <<<"$app")
  at_end=$(awk '/^a\/v offset/ {for (i = 1; i <= NF; i++) if ($i == "end") print $(i + 1)}' <<<"$app")
  ours_rate=$(printf '%s\n' "${ours[@]}" | median | awk -v s="$seconds" '{printf "%.2f", $1 / s}')
  mpv_rate=$(printf '%s\n' "${mpv[@]}" | median | awk -v s="$seconds" '{printf "%.2f", $1 / s}')
  ratio=$(awk -v a="$ours_rate" -v b="$mpv_rate" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}')
  mpv_dropped=$(printf '%s\n' "${mpv_drop[@]}" | median)
  mpv_presented=$(awk -v f="$frames" -v d="$mpv_dropped" 'BEGIN {printf "%d", f - d}')
  rows+=("$(printf '| %s | %s | %s | %s | %s/%s (%s lost) | %s/%s (%s dropped) | %s | %s / %s | %s / %s | %s%% | %s / %s |' \
    "$name" "$ours_rate" "$mpv_rate" "$ratio" "${presented:--}" "$frames" "${lost:--}" "$mpv_presented" "$frames" \
    "$mpv_dropped" "${worst:--}" "${at_end:--}" "$(printf '%s\n' "${mpv_sync[@]}" | median)" \
    "$(printf '%s\n' "${ours_rss[@]}" | median)" "$(printf '%s\n' "${mpv_rss[@]}" | median)" \
    "$(printf '%s\n' "${paused[@]}" | median)" "$(printf '%s\n' "${ours_wall[@]}" | median)" \
    "$(printf '%s\n' "${mpv_wall[@]}" | median)")")
done

echo
echo "| clip | ours CPU-s per s | mpv CPU-s per s | ours / mpv | ours presented (in-process) | mpv presented | worst interval ours, ms | A/V at end ours / mpv, ms | peak RSS ours / mpv, MB | ours paused | wall ours / mpv, s |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo "(medians of $runs runs; ours: ui/qvplayer as a whole, start-up included; presented, worst interval and the"
echo " offset at the end come from bench_app_playback --plain, the program's windows in-process with the virtual sink)"

echo
echo "== start to first picture, real-1080p30, ours and mpv --vo=x11 (through a one-line sh wrapper), warm"
echo "ours:"
SDL_AUDIODRIVER=dummy "$build/bench/bench_first_picture" "$build/ui/qvplayer" "$clips/real-1080p30.mp4" 6 | tail -2
echo "mpv --vo=x11:"
"$build/bench/bench_first_picture" "$work/mpv-x11" "$clips/real-1080p30.mp4" 6 | tail -2
