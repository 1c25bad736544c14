// An ini ("profile") file with the Windows profile rules the program relies
// on: sections and keys matched without regard to ASCII letter case, a key's
// line replaced where it stands, a new key appended to the end of its
// section, a new section appended to the end of the file; every other line
// (other sections, comments, blank lines, unknown keys) kept byte for byte.
//
// The file is read whole into memory; writes change the memory copy, and
// save() writes it out in one pass into a temporary file that is renamed over
// the old one, so a crash never leaves a half-written file. Key lookups are
// indexed, so writing n keys costs linear time.
//
// Not thread-safe: one owner at a time (the window thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wavelark {

class ProfileFile {
public:
    // Longest text a key's value reads as; longer values are cut.
    static constexpr std::size_t MaxValueLength = 2047;

    // Reads the file at `path`; a missing or unreadable file reads as empty.
    explicit ProfileFile(std::string path);
    ~ProfileFile();
    ProfileFile(ProfileFile&&) noexcept;
    ProfileFile& operator=(ProfileFile&&) noexcept;

    const std::string& path() const;
    // The errno of a file that is there but could not be read (no
    // permission, a folder, a read error); 0 when it was read or is missing.
    int readError() const;

    // The value of `key` in `section`, cut to MaxValueLength; `fallback` when
    // the section or key is missing. A key present with an empty value reads
    // as empty text.
    std::string readString(std::string_view section, std::string_view key, std::string_view fallback) const;
    // The value read as a signed decimal number (readNumber32); `fallback`
    // when the key is missing.
    std::int32_t readInt(std::string_view section, std::string_view key, std::int32_t fallback) const;

    // Every line of `section` in file order, each trimmed at both ends; blank
    // lines and comment lines (starting with ";") are left out. Lines without
    // "=" are included. The whole section is returned, however long.
    std::vector<std::string> readSection(std::string_view section) const;
    bool hasSection(std::string_view section) const;

    // Writes one key in memory (see the class comment for where it goes).
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInt(std::string_view section, std::string_view key, std::int64_t value);

    // Removes a section, its header and its lines, in memory.
    void deleteSection(std::string_view section);

    // The whole file as save() would write it.
    std::string content() const;

    // Writes the file: a temporary file beside it, then a rename over the old
    // one. False when anything fails; the old file is then untouched. A file
    // that could not be read is never replaced (false at once): what it
    // holds would be lost.
    bool save() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace wavelark
