// ProfileFile on any file and any sequence of writes: a file read and
// written back unchanged is the same bytes; every value written reads back
// (trimmed, cut at MaxValueLength) at once and again from the saved text;
// a deleted section is gone; and the saved text, read and saved again, is
// the same text.
//
// Input: the file's bytes, then (after a "\0\0" marker, when there is one)
// one operation per line: "w<section>|<key>|<value>" writes a string,
// "i<section>|<key>|<number>" a number, "d<section>" deletes a section.
// Fields lose what the writer's callers never put in them: line ends in
// every field, "]" and "=" in section names, "=" in keys.
#include "core/profilefile.h"
#include "core/text.h"

#include "check.h"
#include "memoryfile.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using wavelark::ProfileFile;

std::string without(std::string_view text, std::string_view drop)
{
    std::string out;
    for (const char c : text) {
        if (drop.find(c) == std::string_view::npos)
            out += c;
    }
    return out;
}

std::string nameOf(std::string_view text)
{
    return wavelark::toLowerAscii(wavelark::trim(text));
}

std::string readBack(std::string value)
{
    value = wavelark::trim(value);
    if (value.size() > ProfileFile::MaxValueLength)
        value.resize(ProfileFile::MaxValueLength);
    return value;
}

struct Operation {
    char kind = 0;
    std::string section, key, value;
};

std::vector<Operation> operations(std::string_view text)
{
    std::vector<Operation> ops;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty())
            continue;
        Operation op;
        op.kind = line.front();
        line.remove_prefix(1);
        const std::size_t bar1 = line.find('|');
        const std::size_t bar2 = bar1 == std::string_view::npos ? bar1 : line.find('|', bar1 + 1);
        op.section = without(line.substr(0, bar1), "\r]=");
        if (bar1 != std::string_view::npos)
            op.key = without(line.substr(bar1 + 1, bar2 - bar1 - 1), "\r=");
        if (bar2 != std::string_view::npos)
            op.value = without(line.substr(bar2 + 1), "\r");
        ops.push_back(std::move(op));
    }
    return ops;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t marker = input.find(std::string_view("\0\0", 2));
    const std::string_view original = input.substr(0, marker);
    const std::vector<Operation> ops =
        marker == std::string_view::npos ? std::vector<Operation>() : operations(input.substr(marker + 2));

    static MemoryFile file;
    ProfileFile profile(file.write(original));
    FUZZ_CHECK(profile.content() == original);

    // What each written key must read as: (section, key) -> value, names in
    // their lookup form; and the sections deleted since last written.
    std::map<std::pair<std::string, std::string>, std::string> written;
    std::set<std::string> deleted;
    for (const Operation& op : ops) {
        const std::string section = nameOf(op.section);
        const std::string key = nameOf(op.key);
        if (op.kind == 'd') {
            profile.deleteSection(op.section);
            std::erase_if(written, [&](const auto& entry) { return entry.first.first == section; });
            deleted.insert(section);
            FUZZ_CHECK(!profile.hasSection(op.section));
            continue;
        }
        // A key line that starts with ";" is a comment: no caller writes one.
        if (key.starts_with(";") || (op.kind != 'w' && op.kind != 'i'))
            continue;
        std::string expected;
        if (op.kind == 'w') {
            profile.writeString(op.section, op.key, op.value);
            expected = readBack(op.value);
        } else {
            const std::int64_t number = wavelark::readNumber64(op.value);
            profile.writeInt(op.section, op.key, number);
            expected = std::to_string(number);
            FUZZ_CHECK(profile.readInt(op.section, op.key, 0) == static_cast<std::int32_t>(number));
        }
        FUZZ_CHECK(profile.hasSection(op.section));
        FUZZ_CHECK(profile.readString(op.section, op.key, "\x01missing") == expected);
        written[{section, key}] = expected;
        deleted.erase(section);
    }

    // Saved and read again, as the next start of the program reads it.
    const std::string saved = profile.content();
    const ProfileFile reread(file.write(saved));
    for (const auto& [where, value] : written)
        FUZZ_CHECK(reread.readString(where.first, where.second, "\x01missing") == value);
    for (const std::string& section : deleted)
        FUZZ_CHECK(!reread.hasSection(section));
    for (const auto& [where, value] : written)
        FUZZ_CHECK(reread.readSection(where.first) == profile.readSection(where.first));
    FUZZ_CHECK(reread.content() == saved);
    return 0;
}
