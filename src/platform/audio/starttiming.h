// Start-up timing for the benchmarks: with WAVELARK_TIMING=1 in the
// environment, each mark prints one line to standard error,
//
//   wavelark-timing: 123.4 ms  (at 98765.4321 s, cpu 45.6 ms)  first frame decoded
//
// the milliseconds since the process started, the steady clock's reading
// (CLOCK_MONOTONIC, so a benchmark can place the line on its own clock), the
// processor time the process has used so far (all threads; on a busy machine
// it shows the work apart from the waiting) and the step. Off by default; a
// mark then costs one load of a flag.
//
// Threads: any. Each line is one write, so lines from threads never mix.
#pragma once

#include <chrono>
#include <string_view>

namespace wavelark::audio {

bool startTimingEnabled();
// Marks `step` as happening now.
void markStartStep(std::string_view step);
// Marks `step` as having happened at `when` (a time measured elsewhere,
// e.g. libcurl's own figures for a connection).
void markStartStep(std::string_view step, std::chrono::steady_clock::time_point when);

} // namespace wavelark::audio
