// The command line on any text: splitting gives no empty argument and, for a
// line without quotes, exactly the blank-separated words; the switches read
// into the state that a plain first-occurrence-wins model of the switch
// table gives, whether the arguments came from one line or from argv.
#include "core/commandline.h"
#include "core/text.h"

#include "check.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using wavelark::CommandLineState;

bool isSeparator(char c)
{
    return c >= 1 && static_cast<unsigned char>(c) <= 32;
}

bool isTrimmed(std::string_view text)
{
    return text.empty() || (static_cast<unsigned char>(text.front()) > 32 && static_cast<unsigned char>(text.back()) > 32);
}

// The switch table read front to back; the first occurrence of a switch is
// the one that counts.
CommandLineState model(const std::vector<std::string>& arguments)
{
    CommandLineState state;
    std::string seen;
    for (const std::string& argument : arguments) {
        state.HasArguments = true;
        const std::string a = wavelark::toLowerAscii(argument);
        if (a.size() < 2 || a[0] != '-')
            continue;
        const char letter = a[1];
        if ((letter == 'r' || letter == 'e') && (a.size() < 3 || a[2] != '1'))
            continue;
        if (std::string_view("revncsdtf").find(letter) == std::string_view::npos
            || seen.find(letter) != std::string::npos)
            continue;
        seen += letter;
        const std::string_view value = std::string_view(a).substr(2);
        switch (letter) {
        case 'r': state.RecordSwitch = true; break;
        case 'e': state.ExitSwitch = true; break;
        case 'v': state.VolumeArg = wavelark::readNumber32(value); break;
        case 'n':
            state.RecordCount = wavelark::readNumber32(value);
            state.CountGiven = true;
            break;
        case 'c': state.ChannelArg = wavelark::readNumber32(value); break;
        case 's': state.StationArg = wavelark::readNumber32(value); break;
        case 'd':
            state.SizeLimit = static_cast<std::int64_t>(static_cast<std::uint64_t>(wavelark::readNumber64(value)) * 1024000u);
            break;
        case 't':
            state.TimeLimitTicks = static_cast<std::int32_t>(static_cast<std::uint32_t>(wavelark::readNumber32(value)) * 6u);
            break;
        case 'f': state.FolderArg = wavelark::trim(std::string_view(argument).substr(2)); break;
        }
    }
    return state;
}

void checkState(const std::vector<std::string>& arguments)
{
    const CommandLineState got = wavelark::ParseCommandLine(arguments);
    const CommandLineState want = model(arguments);
    FUZZ_CHECK(got.HasArguments == want.HasArguments);
    FUZZ_CHECK(got.RecordSwitch == want.RecordSwitch && got.ExitSwitch == want.ExitSwitch);
    FUZZ_CHECK(got.VolumeArg == want.VolumeArg);
    FUZZ_CHECK(got.RecordCount == want.RecordCount && got.CountGiven == want.CountGiven);
    FUZZ_CHECK(got.ChannelArg == want.ChannelArg && got.StationArg == want.StationArg);
    FUZZ_CHECK(got.SizeLimit == want.SizeLimit && got.TimeLimitTicks == want.TimeLimitTicks);
    FUZZ_CHECK(got.FolderArg == want.FolderArg);
    FUZZ_CHECK(got.TickCount == 0);

    const std::string folder = wavelark::runMusicFolder(got.FolderArg);
    FUZZ_CHECK(folder.size() <= got.FolderArg.size() && isTrimmed(folder));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // As one Windows-style line.
    const std::vector<std::string> split = wavelark::splitCommandLine(text);
    const std::string_view line = text.substr(0, text.find('\0'));
    std::size_t total = 0;
    for (const std::string& argument : split) {
        FUZZ_CHECK(!argument.empty());
        FUZZ_CHECK(argument.find('\0') == std::string::npos);
        total += argument.size();
    }
    FUZZ_CHECK(total <= line.size());
    if (line.find('"') == std::string_view::npos) {
        std::vector<std::string> words;
        for (std::size_t pos = 0; pos < line.size();) {
            if (isSeparator(line[pos])) {
                ++pos;
                continue;
            }
            const std::size_t start = pos;
            while (pos < line.size() && !isSeparator(line[pos]))
                ++pos;
            words.emplace_back(line.substr(start, pos - start));
        }
        if (!words.empty())
            words.erase(words.begin());
        FUZZ_CHECK(split == words);
    }
    checkState(split);

    // As argv: the input cut at its zero bytes, the first piece the program.
    std::vector<std::string> pieces;
    for (std::size_t pos = 0; pos <= text.size();) {
        const std::size_t end = std::min(text.find('\0', pos), text.size());
        pieces.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& piece : pieces)
        argv.push_back(piece.c_str());
    const std::vector<std::string> arguments = wavelark::argumentsFromArgv(static_cast<int>(argv.size()), argv.data());
    std::size_t expectedCount = 0;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        const bool quoted = piece.size() > 1 && piece.front() == '"' && piece.back() == '"';
        if (piece.size() > (quoted ? 2u : 0u)) {
            FUZZ_CHECK(expectedCount < arguments.size());
            FUZZ_CHECK(arguments[expectedCount++] == (quoted ? piece.substr(1, piece.size() - 2) : piece));
        }
    }
    FUZZ_CHECK(arguments.size() == expectedCount);
    checkState(arguments);
    return 0;
}
