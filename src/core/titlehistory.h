// The titles heard lately: the last twenty in memory, and each one as a line
// of "history.txt" in the program folder, appended as it is heard. The file
// never grows past a thousand lines.
//
// A line is "YYYY-MM-DD HH:MM:SS<TAB>station<TAB>title" in UTF-8, local
// time. Tabs and line breaks inside a station name or title become spaces,
// so one title is always one line. A song recorded across a break of the
// stream gets a line of its own after its title's, with a fourth field:
// "...<TAB>title<TAB>gap of 3.2 s"; it is no title heard.
//
// One thread only (the window thread in the program).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace wavelark {

struct HeardTitle {
    std::string time;    // "YYYY-MM-DD HH:MM:SS", local time
    std::string station; // UTF-8
    std::string title;   // UTF-8
};

class TitleHistory {
public:
    static constexpr std::size_t RecentCount = 20;
    static constexpr std::size_t MaxFileLines = 1000;
    // A full file loses its oldest quarter in one rewrite, so the file is
    // rewritten once every 250 titles rather than at every title.
    static constexpr std::size_t LinesAfterTrim = 750;

    enum class Result {
        Unchanged, // the title recorded last, shown again: not a change
        Saved,     // kept in memory and written to the file
        NotSaved,  // kept in memory; the file write failed (see lastError)
    };

    // Reads what the file at `path` already holds (a missing or unreadable
    // file is an empty history): its last titles fill the memory, its lines
    // are counted for the limit.
    explicit TitleHistory(std::string path);

    // Records `title` (UTF-8, not empty) heard on `station` at `when`. The
    // same title on the same station as the last one recorded in this run
    // is no change and writes nothing. A failed write leaves the file as it
    // was before the call (no partial line) and keeps the title in memory.
    Result add(std::string_view station, std::string_view title,
               std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

    // Notes that the song `title` (UTF-8) of `station` was recorded with a
    // gap of `length` where the stream broke. Written like a title, never
    // counted as one.
    Result addGap(std::string_view station, std::string_view title, std::chrono::milliseconds length,
                  std::chrono::system_clock::time_point when = std::chrono::system_clock::now());
    // The fourth field of a gap's line.
    static std::string gapText(std::chrono::milliseconds length);

    // The last RecentCount titles, oldest first.
    const std::deque<HeardTitle>& recent() const { return m_recent; }
    // Why the last write failed ("No space left on device"); empty after a
    // write that succeeded.
    const std::string& lastError() const { return m_lastError; }
    const std::string& path() const { return m_path; }

    // The line for one title, with its line end.
    static std::string formatLine(const HeardTitle& heard);
    // A line read back; false when it is not a history line.
    static bool parseLine(std::string_view line, HeardTitle& heard);

private:
    void remember(HeardTitle heard);
    Result write(const std::string& line);
    bool append(const std::string& line);
    bool rewriteKeepingTail(const std::string& line);

    std::string m_path;
    std::deque<HeardTitle> m_recent;
    std::size_t m_fileLines = 0;
    // A file whose last line has no line end (a hand edit) gets one before
    // the next line, or the two would run together.
    bool m_missingLineEnd = false;
    std::string m_lastStation, m_lastTitle;
    bool m_haveLast = false;
    std::string m_lastError;
};

} // namespace wavelark
