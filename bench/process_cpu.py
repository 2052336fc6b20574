#!/usr/bin/env python3
"""CPU time of one program's whole play of a clip, from the kernel's accounting of the process.

    process_cpu.py [--media S] [--paused P] [--timeout T] -- PROGRAM ARGS...

A program that ends by itself at the end of the clip (mpv, ffplay -autoexit) is measured to its
end: user + system time of the process as wait4 reports it (the same counters as /proc/PID/stat).

With --media S the program is one that stays open after the clip (the player pauses at its end):
/proc/PID/stat is read every 100 ms, and the play counts as over once S seconds have passed and
the process used under 2% of one core for a whole second; the CPU time at the start of that quiet
second is the play's. With --paused P the process is then watched P seconds more while it sits
paused, from /proc/PID/task/*/schedstat (nanoseconds, every thread). The program is then ended
(SIGTERM, and SIGKILL when it is still there 2 s later).

Prints "cpu SECONDS", "wall SECONDS", "rss MEGABYTES" (the process's peak resident memory) and,
with --paused, "paused PERCENT" (of one core).
"""
import argparse
import glob
import os
import signal
import subprocess
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")


def stat_cpu(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # fields[0] is the state (field 3); utime and stime are fields 14 and 15.
    return (int(fields[11]) + int(fields[12])) / TICKS


def schedstat_ns(pid):
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--media", type=float, default=0)
    parser.add_argument("--paused", type=float, default=0)
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    start = time.monotonic()
    if args.media <= 0:
        _, status, usage = os.wait4(child.pid, 0)
        print("cpu %.3f" % (usage.ru_utime + usage.ru_stime))
        print("wall %.2f" % (time.monotonic() - start))
        print("rss %.0f" % (usage.ru_maxrss / 1024))
        return 0 if os.WIFEXITED(status) else 1

    samples = []  # (time, cpu)
    play_cpu = None
    while time.monotonic() - start < args.timeout:
        if child.poll() is not None:
            print("the program ended early", file=sys.stderr)
            return 1
        now = time.monotonic()
        samples.append((now, stat_cpu(child.pid)))
        if now - start >= args.media:
            # The sample a second back, and whether the process was quiet since.
            back = [s for s in samples if now - s[0] >= 1.0]
            if back and samples[-1][1] - back[-1][1] < 0.02 * (now - back[-1][0]):
                play_cpu = back[-1][1]
                play_wall = back[-1][0] - start
                break
        time.sleep(0.1)
    if play_cpu is None:
        print("the play did not end in time", file=sys.stderr)
        child.kill()
        child.wait()
        return 1
    print("cpu %.3f" % play_cpu)
    print("wall %.2f" % play_wall)
    if args.paused > 0:
        before_ns = schedstat_ns(child.pid)
        before = time.monotonic()
        time.sleep(args.paused)
        used_ns = schedstat_ns(child.pid) - before_ns
        print("paused %.3f" % (used_ns / 1e9 / (time.monotonic() - before) * 100))
    print("rss %.0f" % peak_rss_mb(child.pid))
    child.send_signal(signal.SIGTERM)
    try:
        child.wait(timeout=2)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
