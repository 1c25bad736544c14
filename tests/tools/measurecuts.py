#!/usr/bin/env python3
"""How well a recorder's files match the songs of musicprogram.py's program.

    measurecuts.py EXPECT_DIR MUSIC_DIR [--first K] [--last K] [--window-ms MS] [--out FILE]

EXPECT_DIR is the station's --expect folder (program.json, program.mp3);
MUSIC_DIR the recorder's music folder (every file under it is read).

Each file and the program itself are decoded (ffmpeg, mono, 8000 Hz) and cut
into windows of --window-ms (default 40). A window quieter than -40 dBFS is
silence; any other is the song whose tone is strongest in it (each song is a
tone of its own frequency), or noise when no song's tone carries a fair part
of the window's energy. Silence and noise count for nobody.

A file belongs to the song whose title is its name (without the extension),
or whose "Song N" its name holds. For each song from --first (default 2: a
recording starts in the middle of its first song) to --last (default the
highest song a file belongs to):

  own      seconds of the song in its files
  other    seconds of other songs in its files
  missing  seconds of the song the program holds (as decoded) and its files
           do not, 0 when they hold as much
  misplaced  other + missing

Printed as JSON: {"window", "songs": [{"song", "files", "own", "other",
"missing", "misplaced"}], "median", "worst" (of misplaced, over the songs
measured), "file_count", "unmatched": [{"file", "seconds": {song: s}}]
(files that belong to no song, such as a promotion's title)}.
"""
import argparse
import array
import json
import math
import operator
import os
import re
import statistics
import subprocess
import sys

DECODE_RATE = 8000
SILENCE_DBFS = -40.0
# A song's tone must hold this share of a window's energy, or the window is noise.
TONE_SHARE = 0.2


def decode(path):
    """The audio of `path` as mono 16-bit samples at DECODE_RATE."""
    # A file cut between frames starts with a frame whose reservoir is in
    # the file before: ffmpeg complains about it and decodes on.
    run = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "s16le", "-ac", "1", "-ar",
                          str(DECODE_RATE), "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if run.returncode != 0:
        raise SystemExit("ffmpeg could not decode %s: %s" % (path, run.stderr.decode("utf-8", "replace")))
    out = run.stdout
    samples = array.array("h")
    samples.frombytes(out[:len(out) - len(out) % 2])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


class Classifier:
    """Names the song (from 1) or None for each window of a signal."""

    def __init__(self, frequencies, window):
        self.window = window
        hann = [0.5 - 0.5 * math.cos(2 * math.pi * (n + 0.5) / window) for n in range(window)]
        self.tables = []
        for f in frequencies:
            w = 2 * math.pi * f / DECODE_RATE
            self.tables.append(([h * math.cos(w * n) for n, h in enumerate(hann)],
                                [h * math.sin(w * n) for n, h in enumerate(hann)]))
        # A full-scale sine's energy per sample is 1/2; the silence bound in
        # the same terms.
        self.silence = window * (10 ** (SILENCE_DBFS / 10) / 2) * 32768 ** 2
        # A pure tone on a Hann window: |X|^2 = (A N / 4)^2 against energy
        # A^2 N / 2, so |X|^2 / energy = N / 8 for the whole energy.
        self.tone_gain = window / 8

    def windows(self, samples):
        n = self.window
        for at in range(0, len(samples) - n + 1, n):
            part = samples[at:at + n]
            energy = sum(map(operator.mul, part, part))
            if energy < self.silence:
                yield "silence"
                continue
            best, best_power = None, 0.0
            for k, (cos_table, sin_table) in enumerate(self.tables):
                re_part = sum(map(operator.mul, part, cos_table))
                im_part = sum(map(operator.mul, part, sin_table))
                power = re_part * re_part + im_part * im_part
                if power > best_power:
                    best, best_power = k + 1, power
            yield best if best_power >= TONE_SHARE * self.tone_gain * energy else "noise"

    def seconds(self, samples):
        """{song or "silence" or "noise": seconds}."""
        counts = {}
        for label in self.windows(samples):
            counts[label] = counts.get(label, 0) + 1
        return {label: count * self.window / DECODE_RATE for label, count in counts.items()}


def song_of(name, titles):
    stem = os.path.splitext(name)[0]
    if stem in titles:
        return titles[stem]
    match = re.search(r"Song (\d+)\b", stem)
    return int(match.group(1)) if match else None


def measure(expect, music, first, last, window_ms):
    with open(os.path.join(expect, "program.json"), encoding="utf-8") as f:
        program = json.load(f)
    songs = program["songs"]
    classifier = Classifier([s["frequency"] for s in songs], int(DECODE_RATE * window_ms / 1000))
    expected = classifier.seconds(decode(os.path.join(expect, "program.mp3")))
    titles = {s["title"]: s["song"] for s in songs}

    files = {}  # song -> [(name, seconds by label)]
    unmatched = []
    count = 0
    for folder, _, names in os.walk(music):
        for name in sorted(names):
            path = os.path.join(folder, name)
            count += 1
            found = classifier.seconds(decode(path))
            song = song_of(name, titles)
            relative = os.path.relpath(path, music)
            if song is None:
                unmatched.append({"file": relative, "seconds": {str(k): v for k, v in found.items()}})
            else:
                files.setdefault(song, []).append((relative, found))
    if last is None:
        last = max(files) if files else first
    results = []
    for k in range(first, last + 1):
        own = sum(found.get(k, 0.0) for _, found in files.get(k, []))
        other = sum(v for _, found in files.get(k, []) for label, v in found.items()
                    if isinstance(label, int) and label != k)
        missing = max(0.0, expected.get(k, 0.0) - own)
        results.append({"song": k, "files": [name for name, _ in files.get(k, [])], "own": round(own, 3),
                        "other": round(other, 3), "missing": round(missing, 3),
                        "misplaced": round(other + missing, 3)})
    misplaced = [r["misplaced"] for r in results]
    return {"window": window_ms / 1000, "songs": results,
            "median": statistics.median(misplaced) if misplaced else None,
            "worst": max(misplaced) if misplaced else None, "file_count": count, "unmatched": unmatched}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("expect")
    parser.add_argument("music")
    parser.add_argument("--first", type=int, default=2)
    parser.add_argument("--last", type=int)
    parser.add_argument("--window-ms", type=float, default=40.0)
    parser.add_argument("--out", help="write the JSON here instead of to standard output")
    args = parser.parse_args()
    text = json.dumps(measure(args.expect, args.music, args.first, args.last, args.window_ms), indent=1) + "\n"
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
