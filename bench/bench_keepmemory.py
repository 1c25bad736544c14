#!/usr/bin/env python3
"""The memory Keep Song's held songs add over an hour of a 320 kbit/s station.

Whatever records, the program holds the song playing and the one before it
in memory, within "Keep MiB". One station on loopback (tests/tools/icysongs.py:
twelve songs of five minutes at 320 kbit/s, made with sox and lame, paced
at --speed times the station's usual pace) is recorded by one record-only
run (build/src/wavelark -p0 -s1 -r1 -n12 -e1) for each "Keep MiB" given;
its RSS (/proc/PID/status) is sampled every --sample-seconds. For each run
it prints the first, last and largest RSS, and the largest against the run
with the smallest bound (which holds next to nothing): what the held songs
add, beside the bound. Two songs of five minutes are some 23 MiB, so a
bound of 64 holds both whole and smaller bounds cut them. Goals (the growth
within the bound plus 8 MiB, the last sample within 8 MiB of the largest
after the first two songs) are printed, never enforced.

    bench/bench_keepmemory.py [--build DIR] [--keep-mib 1,8,64] [--speed 200]
        [--sample-seconds 0.5]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_manyrecorders import Recorders, Station, read_status, recorder_env  # noqa: E402

SONGS = 12
SONG_SECONDS = 300
TONES = [330, 440, 550, 660]
SLACK_MIB = 8  # allocator and queue headroom over the bound


def make_songs(folder):
    """Four five-minute tones as lame's 320 kbit/s CBR MP3, no Xing frame or tags."""
    paths = []
    for k, tone in enumerate(TONES):
        path = os.path.join(folder, "tone%d.mp3" % (k + 1))
        sox = subprocess.Popen(["sox", "-V1", "-n", "-r", "44100", "-c", "2", "-b", "16", "-t", "wav", "-", "synth",
                                str(SONG_SECONDS), "sine", str(tone), "vol", "0.5"], stdout=subprocess.PIPE)
        subprocess.run(["lame", "--quiet", "-b", "320", "--cbr", "-t", "-", path], stdin=sox.stdout, check=True,
                       stderr=subprocess.DEVNULL)
        sox.stdout.close()
        if sox.wait() != 0:
            raise RuntimeError("sox failed")
        paths.append(path)
    return paths


def run(program, folder, station, keep_mib, seconds, sample_seconds):
    """RSS samples in KiB, one record-only run with "Keep MiB" `keep_mib`."""
    home = os.path.join(folder, "keep%d" % keep_mib)
    os.makedirs(os.path.join(home, "music"))
    with open(os.path.join(home, "Wavelark.ini"), "w") as f:
        f.write("[Main Options]\r\nMeta=1\r\nKeep MiB=%d\r\nMusic Dir=%s\r\n" % (keep_mib, os.path.join(home, "music")))
    with open(os.path.join(home, "servers.lst"), "w") as f:
        f.write("[Server List]\r\nStation 1=%s\r\n" % station.url)
    recorders = Recorders()
    recorders.start([program, "-p0", "-s1", "-r1", "-n%d" % SONGS, "-e1"], recorder_env(home),
                    os.path.join(home, "run.log"))
    process = recorders.processes[0]
    samples = []
    end = time.monotonic() + seconds + 120
    next_sample = time.monotonic()
    while recorders.running() and time.monotonic() < end:
        if time.monotonic() >= next_sample:
            rss = read_status(process.pid, "VmRSS")
            if rss is not None:
                samples.append(rss)
            next_sample += sample_seconds
        recorders.reap(process, os.WNOHANG)
        time.sleep(0.05)
    recorders.run_until(time.monotonic(), 0.1)
    # The songs are not needed; the next run's disk stays free.
    shutil.rmtree(os.path.join(home, "music"), ignore_errors=True)
    return samples, recorders.status.get(process.pid, -1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    parser.add_argument("--keep-mib", default="1,8,64", help="the bounds to run with; the first is the baseline")
    parser.add_argument("--speed", type=float, default=200.0, help="the station's pace, times 128 kbit/s")
    parser.add_argument("--sample-seconds", type=float, default=0.5)
    args = parser.parse_args()
    bounds = [int(v) for v in args.keep_mib.split(",") if v]
    program = os.path.abspath(os.path.join(args.build, "src", "wavelark"))
    if not os.access(program, os.X_OK):
        sys.exit("not built: %s" % program)
    folder = tempfile.mkdtemp(prefix="wavelark-bench-keep-")
    try:
        tones = make_songs(folder)
        station = Station(folder, [tones[k % len(tones)] for k in range(SONGS)], args.speed)
        try:
            seconds = station.seconds_for_all(args.speed)
            print("An hour at 320 kbit/s (%d songs of %d s) paced at %gx of 128 kbit/s: %.0f s a run" % (
                SONGS, SONG_SECONDS, args.speed, seconds), flush=True)
            results = []
            for keep_mib in bounds:
                samples, status = run(program, folder, station, keep_mib, seconds, args.sample_seconds)
                if not samples:
                    print("Keep MiB %d: no RSS sampled (exit status %d)" % (keep_mib, status))
                    continue
                # After the first two songs both held songs are full.
                settled = samples[len(samples) * 2 // SONGS:]
                results.append((keep_mib, max(samples)))
                print("Keep MiB %4d: RSS MiB first %.1f, last %.1f, max %.1f; last two thirds %.1f..%.1f "
                      "(%d samples, exit status %d)" % (
                          keep_mib, samples[0] / 1024, samples[-1] / 1024, max(samples) / 1024,
                          min(settled) / 1024, max(settled) / 1024, len(samples), status), flush=True)
            if len(results) > 1:
                base_mib, base = results[0]
                for keep_mib, peak in results[1:]:
                    added = (peak - base) / 1024
                    goal = keep_mib - base_mib + SLACK_MIB
                    print("Keep MiB %4d adds %.1f MiB over Keep MiB %d (goal: at most %d): %s" % (
                        keep_mib, added, base_mib, goal, "met" if added <= goal else "NOT met"))
        finally:
            station.close()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
