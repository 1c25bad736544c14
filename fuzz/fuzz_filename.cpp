// A song title as a station sends it, turned into a recording's file name
// the way the recorder does: its display form, used when isPlainFileName
// accepts it. An accepted name is never empty, holds no separator and no
// control character (C0, DEL or C1), and the file it names stays directly
// inside the music folder.
#include "core/text.h"
#include "recording/songsaver.h"

#include "check.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

// Decodes the UTF-8 that displayText always returns; false on a malformed
// sequence, which displayText must never produce.
bool forEachCodePoint(const std::string& text, bool (*accept)(std::uint32_t))
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + length > text.size())
            return false;
        std::uint32_t code = length == 1 ? c : length == 2 ? c & 0x1Fu : length == 3 ? c & 0x0Fu : c & 0x07u;
        for (std::size_t k = 1; k < length; ++k)
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        if (!accept(code))
            return false;
        i += length;
    }
    return true;
}

bool isNameCharacter(std::uint32_t code)
{
    const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    const bool separator = code == '/' || code == '\\';
    return !control && !separator;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string title(reinterpret_cast<const char*>(data), size);
    const std::string name = wavelark::displayText(title);
    if (!wavelark::isPlainFileName(name))
        return 0;

    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    FUZZ_CHECK(name.size() <= 200);
    FUZZ_CHECK(forEachCodePoint(name, isNameCharacter));

    // The saved file: folder + name + ".mp3", as the recorder builds it.
    namespace fs = std::filesystem;
    const fs::path folder = "/music/";
    const fs::path file = fs::path(folder.string() + name + ".mp3").lexically_normal();
    FUZZ_CHECK(file.parent_path() == folder.parent_path());
    FUZZ_CHECK(file.filename() == name + ".mp3");
    return 0;
}
