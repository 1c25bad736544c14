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
    return text.empty() ||
           (static_cast<unsigned char>(text.front()) > 32 && static_cast<unsigned char>(text.back()) > 32);
}

// The switch table read front to back; the first occurrence of a switch is
// the one that counts.
CommandLineState model(const std::vector<std::string>& arguments)
{
    CommandLineState state;
    std::string seen;
    for (const std::string& argument : arguments) {
        state.hasArguments = true;
        const std::string a = wavelark::toLowerAscii(argument);
        if (a.size() < 2 || a[0] != '-')
            continue;
        const char letter = a[1];
        if ((letter == 'r' || letter == 'e') && (a.size() < 3 || a[2] != '1'))
            continue;
        if (std::string_view("revncsdtf").find(letter) == std::string_view::npos ||
            seen.find(letter) != std::string::npos)
            continue;
        seen += letter;
        const std::string_view value = std::string_view(a).substr(2);
        switch (letter) {
        case 'r': state.recordSwitch = true; break;
        case 'e': state.exitSwitch = true; break;
        case 'v': state.volumeArg = wavelark::readNumber32(value); break;
        case 'n':
            state.recordCount = wavelark::readNumber32(value);
            state.countGiven = true;
            break;
        case 'c': state.channelArg = wavelark::readNumber32(value); break;
        case 's': state.stationArg = wavelark::readNumber32(value); break;
        case 'd':
            state.sizeLimit =
                static_cast<std::int64_t>(static_cast<std::uint64_t>(wavelark::readNumber64(value)) * 1024000u);
            break;
        case 't':
            state.timeLimitTicks =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(wavelark::readNumber32(value)) * 6u);
            break;
        case 'f': state.folderArg = wavelark::trim(std::string_view(argument).substr(2)); break;
        }
    }
    return state;
}

void checkState(const std::vector<std::string>& arguments)
{
    const CommandLineState got = wavelark::parseCommandLine(arguments);
    const CommandLineState want = model(arguments);
    FUZZ_CHECK(got.hasArguments == want.hasArguments);
    FUZZ_CHECK(got.recordSwitch == want.recordSwitch && got.exitSwitch == want.exitSwitch);
    FUZZ_CHECK(got.volumeArg == want.volumeArg);
    FUZZ_CHECK(got.recordCount == want.recordCount && got.countGiven == want.countGiven);
    FUZZ_CHECK(got.channelArg == want.channelArg && got.stationArg == want.stationArg);
    FUZZ_CHECK(got.sizeLimit == want.sizeLimit && got.timeLimitTicks == want.timeLimitTicks);
    FUZZ_CHECK(got.folderArg == want.folderArg);
    FUZZ_CHECK(got.tickCount == 0);

    const std::string folder = wavelark::runMusicFolder(got.folderArg);
    FUZZ_CHECK(folder.size() <= got.folderArg.size() && isTrimmed(folder));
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
