// Splitting the command line and reading its switches.
#include "core/commandline.h"

#include "core/text.h"

#include <cstdint>

namespace wavelark {

namespace {

// Bytes 1 to 32 (control characters and the space) separate arguments. The cast makes bytes above
// 127 count as 128 to 255, so UTF-8 text stays in the argument. NUL never reaches here, because
// the line was cut at it.
bool isSeparator(char c)
{
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

// substr clamps at the end, so a text shorter than the prefix compares unequal: "-r" never matches
// "-r1".
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// An argument longer than one character enclosed in double quotes loses them.
std::string withoutOuterQuotes(std::string argument)
{
    // "\"a b\"" gives a b. A lone quote (size 1) stays as it is, and a pair of quotes gives the
    // empty text that callers drop.
    if (argument.size() > 1 && argument.front() == '"' && argument.back() == '"')
        return argument.substr(1, argument.size() - 2);
    return argument;
}

// Multiplies with the wrap-around of the fixed-size integer, never with
// undefined behaviour.
std::int64_t wrappingMultiply(std::int64_t value, std::int64_t factor)
{
    // Unsigned arithmetic wraps modulo 2^64, so a huge "-d" number gives a wrapped size instead of
    // signed overflow.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(value) * static_cast<std::uint64_t>(factor));
}

std::int32_t wrappingMultiply(std::int32_t value, std::int32_t factor)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) * static_cast<std::uint32_t>(factor));
}

constexpr std::int64_t BytesPerSizeUnit = 1024000; // "-d" counts in units of 1 024 000 bytes
constexpr std::int32_t TicksPerMinute = 6;         // the unattended timer ticks every 10 s

} // namespace

std::vector<std::string> splitCommandLine(std::string_view commandLine)
{
    const auto nul = commandLine.find('\0');
    if (nul != std::string_view::npos)
        commandLine = commandLine.substr(0, nul);

    std::vector<std::string> items;
    std::size_t pos = 0;
    const std::size_t size = commandLine.size();
    for (;;) {
        while (pos < size && isSeparator(commandLine[pos]))
            ++pos;
        if (pos >= size)
            break;
        std::string item;
        while (pos < size && !isSeparator(commandLine[pos])) {
            // A quote copies everything up to and including its closing quote, so a"b c"d stays
            // one item with its quotes; an unclosed quote takes the rest of the line.
            if (commandLine[pos] == '"') {
                const auto close = commandLine.find('"', pos + 1);
                const std::size_t end = close == std::string_view::npos ? size : close + 1;
                item.append(commandLine.substr(pos, end - pos));
                pos = end;
            } else {
                item += commandLine[pos++];
            }
        }
        // Outer quotes go only after the whole item is gathered: "C:\My Music" becomes C:\My
        // Music, while a"b c"d keeps its quotes.
        item = withoutOuterQuotes(std::move(item));
        if (!item.empty())
            items.push_back(std::move(item));
    }
    if (!items.empty())
        items.erase(items.begin()); // the program's own path
    return items;
}

std::vector<std::string> argumentsFromArgv(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i])
            continue;
        std::string argument = withoutOuterQuotes(argv[i]);
        if (!argument.empty())
            arguments.push_back(std::move(argument));
    }
    return arguments;
}

CommandLineState parseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLineState state;
    // Later arguments are read first and earlier ones overwrite them, so "-v3 -v5" leaves
    // volumeArg at 3.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
        state.hasArguments = true;
        const std::string a = toLowerAscii(*it);
        const std::string_view v = a.size() > 2 ? std::string_view(a).substr(2) : std::string_view();
        // These are prefix tests, so "-r10" also switches recording on and "-p0x" sets recordOnly.
        if (startsWith(a, "-r1")) {
            state.recordSwitch = true;
        } else if (startsWith(a, "-e1")) {
            state.exitSwitch = true;
        } else if (startsWith(a, "-p0")) {
            state.recordOnly = true;
        } else if (startsWith(a, "-p1")) {
            // Any other value of "-p" is no switch, as with "-r" and "-e".
            state.recordOnly = false;
        } else if (startsWith(a, "-v")) {
            state.volumeArg = readNumber32(v);
        } else if (startsWith(a, "-n")) {
            state.recordCount = readNumber32(v);
            state.countGiven = true;
        } else if (startsWith(a, "-c")) {
            state.channelArg = readNumber32(v);
        } else if (startsWith(a, "-s")) {
            state.stationArg = readNumber32(v);
        } else if (startsWith(a, "-d")) {
            // "-d5" gives 5 x 1 024 000 = 5 120 000 bytes.
            state.sizeLimit = wrappingMultiply(readNumber64(v), BytesPerSizeUnit);
        } else if (startsWith(a, "-t")) {
            // "-t30" gives 30 x 6 = 180 ten-second ticks.
            state.timeLimitTicks = wrappingMultiply(readNumber32(v), TicksPerMinute);
        } else if (startsWith(a, "-f")) {
            // The folder is read from the original argument, not the lower-cased copy, and then
            // trimmed.
            state.folderArg = trim(std::string_view(*it).substr(2));
        }
    }
    return state;
}

std::string runMusicFolder(std::string_view folderArg)
{
    std::string folder(folderArg);
    // A lone quote leaves the text empty, so the trailing-quote check below is skipped.
    if (!folder.empty() && folder.front() == '"')
        folder = trim(std::string_view(folder).substr(1));
    if (!folder.empty() && folder.back() == '"') {
        folder.pop_back();
        folder = trim(folder);
    }
    return folder;
}

} // namespace wavelark
