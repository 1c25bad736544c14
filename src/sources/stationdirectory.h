// The public station directory (the community-run radio-browser JSON API):
// the addresses a search and a click use, reading an answer into stations
// fit for the station list, and the one search a window runs at a time.
//
// The free functions are pure and run on any thread. StationDirectory lives
// on its owner's thread (the window thread): its downloads run on threads of
// their own, and a search's outcome comes back on the owner's thread as
// searchFinished. Destroying it cancels every download at once.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace wavelark {

struct AsyncFetchResult;
class AsyncFetch;

// The API's round-robin name: every directory server answers to it.
inline constexpr std::string_view DefaultDirectoryServer = "all.api.radio-browser.info";
// The directory asks clients to name themselves and their version.
inline constexpr std::string_view DirectoryUserAgent = "Wavelark/2.01";
// Stations asked for per search.
inline constexpr int DirectorySearchLimit = 200;

// What a search text is matched against.
enum class SearchField { Name, Tag, CountryCode };

struct DirectoryStation {
    QString uuid;        // the directory's id ("stationuuid"); empty: no click is counted
    QString name;        // cleaned (cleanStationName), never empty
    QString address;     // "url_resolved", else "url"; http or https
    QString codec;       // "MP3", "AAC", ...; may be empty
    int bitrate = 0;     // kbit/s; 0: unknown
    QString countryCode; // "DE", ...; may be empty
    QStringList tags;    // in the directory's order
};

// Bounds on what an answer may bring into the program. Longer names are cut;
// stations with longer addresses are left out; past MaxStationsShown the
// rest of an answer is counted but not kept.
inline constexpr int MaxNameLength = 200;
inline constexpr int MaxAddressLength = 2048;
inline constexpr int MaxFieldLength = 40; // codec, country code, each tag
inline constexpr std::size_t MaxStationsShown = 1000;

struct StationAnswer {
    bool readable = false; // the answer is a JSON list
    std::vector<DirectoryStation> stations;
    std::size_t usable = 0; // stations in the answer that can be played, kept or not
};

// Reads a search answer: a JSON array of station objects. Entries that are
// not objects or have no http(s) address are left out; fields that are
// missing or of another type count as empty.
StationAnswer parseStations(const QByteArray& json);

// A name fit for a "Name=address" line: control characters and line breaks
// become spaces, "=" becomes "-", blanks are collapsed, leading ";" (a
// comment in the list file) dropped, and it is cut to MaxNameLength
// characters. Empty stays empty.
QString cleanStationName(const QString& name);

// The directory's base address from the "Directory Server" setting: a host
// (https is assumed) or an http(s) address, without a trailing "/"; the
// default server when the setting is empty. Empty when the setting is no
// usable address.
QString directoryBase(const std::string& server);

// The search address: `text` trimmed (a country code also upper-cased) and
// percent-encoded as UTF-8, so every character reaches the server as typed.
std::string searchUrl(const QString& base, SearchField field, const QString& text);
// The address that tells the directory a station was played; empty when the
// station has no usable id.
std::string clickUrl(const QString& base, const QString& uuid);

// The station's line for the station list: "Name=address".
std::string stationEntry(const DirectoryStation& station);

struct SearchOutcome {
    bool ok = false; // stations holds the answer
    std::vector<DirectoryStation> stations;
    QString status; // "12 stations found", or what went wrong
};

inline constexpr const char* SearchingStatus = "searching..";

// What a finished download means for the user.
SearchOutcome searchOutcome(const AsyncFetchResult& result);

class StationDirectory : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::string server; // the "Directory Server" setting
        std::chrono::seconds connectTimeout{10};
        std::chrono::seconds transferTimeout{30};
        std::size_t maxBytes = 4 * 1024 * 1024;
    };

    explicit StationDirectory(Options options, QObject* parent = nullptr);
    ~StationDirectory() override;

    // Starts a search, cancelling the one running; searchFinished follows
    // (unless cancelled). With an unusable server setting it follows at once.
    void search(SearchField field, const QString& text);
    // Tells the directory `station` was played; nothing waits for the answer.
    void countClick(const DirectoryStation& station);
    // Cancels the running search, if any (no searchFinished for it).
    void cancel();
    bool searching() const { return m_search != nullptr; }

Q_SIGNALS:
    void searchFinished(const wavelark::SearchOutcome& outcome);

private:
    void deliver(unsigned generation, const SearchOutcome& outcome);

    Options m_options;
    QString m_base;
    std::unique_ptr<AsyncFetch> m_search;
    unsigned m_generation = 0;
    std::vector<std::unique_ptr<AsyncFetch>> m_clicks;
};

} // namespace wavelark
