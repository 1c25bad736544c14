// The public station directory (the community-run radio-browser JSON API):
// the addresses a search and a click use, reading an answer into stations
// fit for the station list, and the one search a window runs at a time.
//
// The free functions run on any thread. StationDirectory lives
// on its owner's thread (the window thread): its DNS lookups and downloads
// run on threads of their own, and a search's outcome comes back on the
// owner's thread as searchFinished. Destroying it cancels every lookup and
// download at once.
//
// With the default server setting the directory's servers are found by DNS
// and asked in random order until one answers; that one is asked first by
// every later search of the run.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wavelark {

struct AsyncFetchResult;
class AsyncFetch;

// The API's round-robin name: every directory server answers to it.
inline constexpr std::string_view DefaultDirectoryServer = "all.api.radio-browser.info";
// The directory's servers, listed for clients to choose from.
inline constexpr std::string_view DirectoryServiceRecord = "_api._tcp.radio-browser.info";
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

// One directory server found by DNS, asked by its own name (its
// certificate names nothing else).
struct DirectoryHost {
    std::string name; // lower case, no trailing "."
    int port = 0;     // 0: the scheme's own

    bool operator==(const DirectoryHost&) const = default;
};

// The DNS questions that find the directory's servers. Every call may block;
// they run on a lookup thread. cancel() comes from the owner's thread and
// ends a call under way and every later one at once (they answer nothing).
class DirectoryResolver {
public:
    virtual ~DirectoryResolver() = default;
    struct Target {
        std::string name;
        int port = 0;
    };
    virtual std::vector<Target> serviceTargets(const std::string& name) = 0;       // SRV
    virtual std::vector<std::string> addresses(const std::string& name) = 0;       // A and AAAA
    virtual std::vector<std::string> reverseNames(const std::string& address) = 0; // PTR
    virtual void cancel() {}
};

// The machine's DNS, or the name server WAVELARK_TEST_DNS names.
std::unique_ptr<DirectoryResolver> makeDnsDirectoryResolver();

// The directory's servers: the targets of DirectoryServiceRecord, else the
// names of the addresses of DefaultDirectoryServer. Names that are no host
// name are left out, and each server is listed once. Empty when DNS found
// none.
std::vector<DirectoryHost> findDirectoryHosts(DirectoryResolver& resolver);

// A random number source for orderDirectoryHosts: any value, uniformly.
using DirectoryRandom = std::function<unsigned()>;

// `hosts` in random order, `preferred` (the server that answered last) first
// when it is one of them.
std::vector<DirectoryHost> orderDirectoryHosts(std::vector<DirectoryHost> hosts, const DirectoryHost* preferred,
                                               const DirectoryRandom& random);

// What DNS found and which server answered, for the rest of the run: a window
// closed and opened again asks the same one first. Belongs to the window
// thread.
struct DirectoryMemory {
    std::vector<DirectoryHost> hosts; // empty until DNS found some
    std::optional<DirectoryHost> answered;
    // The one every StationDirectory shares unless given its own.
    static std::shared_ptr<DirectoryMemory> forThisRun();
};

// When every server found failed.
inline constexpr const char* NoDirectoryServerAnswered = "none of the %1 directory servers answered";

class StationDirectory : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::string server; // the "Directory Server" setting
        std::chrono::seconds connectTimeout{10};
        std::chrono::seconds transferTimeout{30};
        // A server that has not begun its answer within this (connecting
        // included) gives way to the next one; the last one asked has
        // connectTimeout and transferTimeout only.
        std::chrono::seconds giveWayTimeout{5};
        std::size_t maxBytes = 4 * 1024 * 1024;
        // How servers found by DNS are asked: "https", or "http" for stand-ins
        // on loopback; empty: "https" unless WAVELARK_TEST_DNS is set.
        std::string foundScheme;
        // Each lookup gets one resolver of its own; none: the machine's DNS.
        std::function<std::unique_ptr<DirectoryResolver>()> makeResolver;
        DirectoryRandom random;                  // none: a random device
        std::shared_ptr<DirectoryMemory> memory; // none: DirectoryMemory::forThisRun()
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
    bool searching() const { return m_search != nullptr || m_lookup != nullptr; }

Q_SIGNALS:
    void searchFinished(const wavelark::SearchOutcome& outcome);

private:
    class Lookup;

    void deliver(unsigned generation, const SearchOutcome& outcome);
    // Asks m_candidates[m_next], or delivers what all the failures mean.
    void askNext(unsigned generation);
    void answered(unsigned generation, const AsyncFetchResult& result);
    void found(unsigned generation, std::vector<DirectoryHost> hosts);
    QString hostBase(const DirectoryHost& host) const;

    Options m_options;
    QString m_base;
    bool m_findServers = false; // the default setting: servers are found by DNS
    QString m_foundScheme;
    // The search being run over the servers found, one after another.
    std::unique_ptr<Lookup> m_lookup;
    struct Candidate {
        DirectoryHost host; // none for the server setting's own address
        QString base;
    };
    std::vector<Candidate> m_candidates;
    std::size_t m_next = 0;
    SearchField m_field = SearchField::Name;
    QString m_text;
    SearchOutcome m_lastFailure;
    std::unique_ptr<AsyncFetch> m_search;
    unsigned m_generation = 0;
    std::vector<std::unique_ptr<AsyncFetch>> m_clicks;
};

} // namespace wavelark
