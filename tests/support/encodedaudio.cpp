/*
 * Builds test audio with the ffmpeg command line and reads files back through ffmpeg and ffprobe.
 * encodedNoise keeps each file it makes in one temporary folder for the life of the test program,
 * keyed on all five arguments under one mutex, so callers on any thread share one encode.
 * decodeAudio writes raw PCM into a fresh temporary folder and returns its bytes with ffmpeg's
 * error text. probeAudio keeps only the first line ffprobe prints.
 */
#include "support/encodedaudio.h"

#include <map>
#include <mutex>
#include <vector>

#include "support/process.h"

namespace wavelark::test {

std::filesystem::path encodedNoise(int seed, const std::string& codec, const std::string& container,
                                   const std::string& title, const std::string& artist)
{
    static std::mutex mutex;
    static TempDir cache;
    static std::map<std::string, std::filesystem::path> made;
    // Joining the fields with newlines keeps seed 1 with codec "2x" apart from seed 12 with codec
    // "x".
    const std::string key = std::to_string(seed) + '\n' + codec + '\n' + container + '\n' + title + '\n' + artist;
    std::lock_guard lock(mutex);
    if (const auto it = made.find(key); it != made.end())
        return it->second;
    // The name counts only the files made so far, and a failed encode is not recorded, so the next
    // attempt reuses the name; "-y" lets it overwrite.
    const std::filesystem::path out = cache / ("noise" + std::to_string(made.size()));
    std::vector<std::string> command = {
        "ffmpeg",    "-hide_banner",
        "-loglevel", "error",
        "-nostdin",  "-y",
        "-f",        "lavfi",
        "-i",        "anoisesrc=color=pink:amplitude=0.3:sample_rate=48000:duration=4:seed=" + std::to_string(seed),
        "-ac",       "2",
        "-c:a",      codec,
        "-b:a",      "128k",
        "-metadata", "title=" + title,
        "-metadata", "artist=" + artist,
        "-f",        container};
    if (container == "ogg")
        command.insert(command.end(), {"-page_duration", "100000"});
    command.push_back(out.string());
    // A failed encode returns an empty path and caches nothing, so a later call with the same
    // arguments tries again.
    if (runCommand(command) != 0)
        return {};
    return made[key] = out;
}

Decoded decodeAudio(const std::filesystem::path& file)
{
    TempDir dir;
    std::string errors;
    const int rc = runCommand({"ffmpeg", "-hide_banner", "-v", "error", "-nostdin", "-i", file.string(), "-f", "s16le",
                               (dir / "pcm").string()},
                              &errors);
    // The exit code is added so a failed run shows in errors even when ffmpeg printed nothing.
    if (rc != 0)
        errors += " (exit " + std::to_string(rc) + ")";
    return {readFile(dir / "pcm"), errors};
}

std::string probeAudio(const std::filesystem::path& file, const std::string& entries)
{
    std::string out;
    runCommand({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1:nk=1", file.string()}, &out);
    if (const auto end = out.find_first_of("\r\n"); end != std::string::npos)
        out.erase(end);
    return out;
}

} // namespace wavelark::test
