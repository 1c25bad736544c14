// A finished HLS stream made by ffmpeg: AAC segments of two seconds beside a
// media playlist whose segment names are relative, as a web server serves
// them. For tests of the fallback reader.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace wavelark::test {

// Cuts `audio` (at most `seconds` of it, 0: all) into `folder`/`name`.m3u8
// and `name`000.ts, `name`001.ts ...; true when ffmpeg made them.
inline bool makeHlsStream(const std::filesystem::path& audio, const std::filesystem::path& folder,
                          const std::string& name, int seconds = 0)
{
    std::filesystem::create_directories(folder);
    std::vector<std::string> argv = {"ffmpeg",   "-hide_banner", "-loglevel", "error",
                                     "-nostdin", "-y",           "-i",        audio.string()};
    if (seconds > 0)
        argv.insert(argv.end(), {"-t", std::to_string(seconds)});
    argv.insert(argv.end(), {"-c:a", "aac", "-b:a", "128k", "-f", "hls", "-hls_time", "2", "-hls_list_size", "0",
                             "-hls_playlist_type", "vod", "-hls_segment_filename",
                             (folder / (name + "%03d.ts")).string(), (folder / (name + ".m3u8")).string()});
    return runCommand(argv) == 0;
}

} // namespace wavelark::test
