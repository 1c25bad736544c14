// The station directory's pure parts: the addresses it asks, how an answer
// is read (including every way an answer can be wrong), the names a found
// station gets, and what a finished download tells the user.
#include "sources/stationdirectory.h"

#include "core/settings.h"
#include "sources/asyncfetch.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace wavelark {
namespace {

QByteArray json(const QJsonArray& list)
{
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QJsonObject station(const QString& name, const QString& address)
{
    return QJsonObject{{"stationuuid", "9617a958-0601-11e8-ae97-52543be04c81"},
                       {"name", name},
                       {"url", "http://example.org/listen.pls"},
                       {"url_resolved", address},
                       {"codec", "MP3"},
                       {"bitrate", 128},
                       {"countrycode", "DE"},
                       {"tags", "jazz,smooth jazz, lounge ,,chill"}};
}

TEST(StationDirectoryAnswer, AStationOfTheDirectorysShape)
{
    const StationAnswer answer = parseStations(json({station("Jazz Radio", "http://stream.example.org/jazz.mp3"),
                                                     station("Second", "https://stream.example.org/second")}));
    ASSERT_TRUE(answer.readable);
    EXPECT_EQ(answer.usable, 2u);
    ASSERT_EQ(answer.stations.size(), 2u);
    const DirectoryStation& s = answer.stations[0];
    EXPECT_EQ(s.uuid, "9617a958-0601-11e8-ae97-52543be04c81");
    EXPECT_EQ(s.name, "Jazz Radio");
    EXPECT_EQ(s.address, "http://stream.example.org/jazz.mp3") << "the resolved address, not the playlist";
    EXPECT_EQ(s.codec, "MP3");
    EXPECT_EQ(s.bitrate, 128);
    EXPECT_EQ(s.countryCode, "DE");
    EXPECT_EQ(s.tags, QStringList({"jazz", "smooth jazz", "lounge", "chill"}));
    EXPECT_EQ(answer.stations[1].name, "Second");
    EXPECT_EQ(stationEntry(s), "Jazz Radio=http://stream.example.org/jazz.mp3");
}

TEST(StationDirectoryAnswer, AnswersThatAreNoListOfStations)
{
    const struct {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"empty", ""},
        {"an HTML page", "<!DOCTYPE html><html><body>Maintenance</body></html>"},
        {"malformed", R"([{"name": "A", "url": "http://a/",, }])"},
        {"truncated", R"([{"name": "A", "url": "http://a/"}, {"name": "B", "ur)"},
        {"an object", R"({"error": "rate limited"})"},
        {"a number", "42"},
        {"a string", R"("stations")"},
        {"null", "null"},
        {"binary", QByteArray("\x00\xff\xfe[", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StationAnswer answer = parseStations(c.body);
        EXPECT_FALSE(answer.readable);
        EXPECT_TRUE(answer.stations.empty());
    }
    const StationAnswer none = parseStations("[]");
    EXPECT_TRUE(none.readable);
    EXPECT_TRUE(none.stations.empty());
}

TEST(StationDirectoryAnswer, FieldsMissingOrOfAnotherType)
{
    const QByteArray body = R"([
        42, "a station", null, [1, 2], {}, {"name": "No address"},
        {"name": 17, "url": ["http://a/list"], "url_resolved": 5},
        {"name": null, "url": "http://nameless.example.org:8000/live", "tags": 12, "bitrate": "abc",
         "codec": null, "countrycode": ["DE"], "stationuuid": {"x": 1}},
        {"name": "Numbers as text", "url_resolved": "http://a/text", "bitrate": "96",
         "tags": ["jazz", 3, "blues"], "stationuuid": "not a uuid!"},
        {"name": "Huge bit rate", "url": "http://a/huge", "bitrate": 1e300},
        {"name": "Negative bit rate", "url": "http://a/neg", "bitrate": -5},
        {"name": "Not http", "url": "ftp://a/x", "url_resolved": "file:///etc/passwd"},
        {"name": "Resolved empty", "url_resolved": "", "url": " https://a/fallback "},
        {"name": "Scheme only", "url": "http://"},
        {"name": "Long address", "url": "http://a/)" +
                            QByteArray(3000, 'x') + R"("}
    ])";
    const StationAnswer answer = parseStations(body);
    ASSERT_TRUE(answer.readable);
    ASSERT_EQ(answer.stations.size(), 5u);
    EXPECT_EQ(answer.usable, 5u);
    const DirectoryStation& nameless = answer.stations[0];
    EXPECT_EQ(nameless.name, "nameless.example.org") << "named after its server";
    EXPECT_EQ(nameless.address, "http://nameless.example.org:8000/live");
    EXPECT_EQ(nameless.bitrate, 0);
    EXPECT_TRUE(nameless.codec.isEmpty());
    EXPECT_TRUE(nameless.countryCode.isEmpty());
    EXPECT_TRUE(nameless.tags.isEmpty());
    EXPECT_TRUE(nameless.uuid.isEmpty());
    EXPECT_EQ(answer.stations[1].bitrate, 96);
    EXPECT_EQ(answer.stations[1].tags, QStringList({"jazz", "blues"}));
    EXPECT_TRUE(answer.stations[1].uuid.isEmpty()) << "an id that cannot go into an address";
    EXPECT_EQ(answer.stations[2].bitrate, 99999);
    EXPECT_EQ(answer.stations[3].bitrate, 0);
    EXPECT_EQ(answer.stations[4].address, "https://a/fallback");
}

TEST(StationDirectoryAnswer, TenThousandStationsAreCountedAndTheFirstThousandKept)
{
    QJsonArray list;
    for (int i = 0; i < 10000; ++i)
        list.append(station(QStringLiteral("Station %1").arg(i), QStringLiteral("http://a/%1").arg(i)));
    const StationAnswer answer = parseStations(json(list));
    EXPECT_EQ(answer.usable, 10000u);
    ASSERT_EQ(answer.stations.size(), MaxStationsShown);
    EXPECT_EQ(answer.stations.back().name, "Station 999");
}

TEST(StationDirectoryAnswer, NamesFitForTheListFile)
{
    const struct {
        const char* name;
        QString in;
        QString out;
    } cases[] = {
        {"plain", "Radio Paradise", "Radio Paradise"},
        {"line breaks, tab, bell",
         "Line\nbreak\r\tand\x07"
         "bell",
         "Line break and bell"},
        {"equals signs", "Key=Value = Radio", "Key-Value - Radio"},
        {"a comment mark first", ";; Comment Radio", "Comment Radio"},
        {"a comment mark inside", "Rock; Roll", "Rock; Roll"},
        {"Unicode separators and C1 controls", QStringLiteral(u"\u2028Sep\u0085Radio\u0000"), "Sep Radio"},
        {"only blanks", "   ", ""},
        {"a section-like name", "[Fixed List]", "[Fixed List]"},
        {"non-ASCII", QStringLiteral(u"Ötzi FM – 日本"), QStringLiteral(u"Ötzi FM – 日本")},
        {"10,000 characters", QString(10000, QLatin1Char('L')), QString(MaxNameLength, QLatin1Char('L'))},
        // A cut never splits a character made of two UTF-16 units.
        {"a cut at a surrogate pair", QString(MaxNameLength - 1, QLatin1Char('a')) + QStringLiteral(u"\U0001F3B5x"),
         QString(MaxNameLength - 1, QLatin1Char('a'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cleanStationName(c.in), c.out);
    }
}

TEST(StationDirectoryAddresses, TheServerSetting)
{
    const struct {
        std::string setting;
        QString base;
    } cases[] = {
        {"", "https://all.api.radio-browser.info"},
        {"  ", "https://all.api.radio-browser.info"},
        {"de1.api.radio-browser.info", "https://de1.api.radio-browser.info"},
        {"de1.api.radio-browser.info/", "https://de1.api.radio-browser.info"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"HTTPS://Mirror.example:443/radio/", "HTTPS://Mirror.example:443/radio"},
        {"ftp://mirror.example", ""},
        {"https://", ""},
        {"https://mirror.example/?x=1", ""},
        {"mirror example", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(directoryBase(c.setting), c.base);
    }
    EXPECT_EQ(Settings{}.directoryServer, DefaultDirectoryServer);
}

TEST(StationDirectoryAddresses, SearchAndClick)
{
    const QString base = "https://all.api.radio-browser.info";
    const std::string rest = "&hidebroken=true&order=clickcount&reverse=true&limit=200";
    EXPECT_EQ(searchUrl(base, SearchField::Name, "jazz"),
              "https://all.api.radio-browser.info/json/stations/search?name=jazz" + rest);
    EXPECT_EQ(searchUrl(base, SearchField::Tag, " smooth jazz "),
              "https://all.api.radio-browser.info/json/stations/search?tag=smooth%20jazz" + rest);
    EXPECT_EQ(searchUrl(base, SearchField::CountryCode, "de"),
              "https://all.api.radio-browser.info/json/stations/search?countrycode=DE" + rest);
    // Query delimiters, "+", "%", "#" and non-ASCII all arrive as typed.
    EXPECT_EQ(
        searchUrl(base, SearchField::Name, QStringLiteral(u"R&B = Soul+Ü %20#1/?")),
        "https://all.api.radio-browser.info/json/stations/search?name=R%26B%20%3D%20Soul%2B%C3%9C%20%2520%231%2F%3F" +
            rest);
    EXPECT_EQ(searchUrl(base, SearchField::Name, ""),
              "https://all.api.radio-browser.info/json/stations/search?name=" + rest);

    EXPECT_EQ(clickUrl(base, "9617a958-0601-11e8-ae97-52543be04c81"),
              "https://all.api.radio-browser.info/json/url/9617a958-0601-11e8-ae97-52543be04c81");
    EXPECT_EQ(clickUrl(base, ""), "");
    EXPECT_EQ(clickUrl(base, "../admin"), "");
    EXPECT_EQ(clickUrl("", "abc"), "");
}

TEST(StationDirectoryOutcome, WhatTheStatusLineSays)
{
    const auto result = [](AsyncFetchStatus status, std::string body = {}, long http = 200, std::string error = {}) {
        AsyncFetchResult r;
        r.status = status;
        r.body = std::move(body);
        r.httpStatus = http;
        r.error = std::move(error);
        return r;
    };
    const std::string two = json({station("A", "http://a/"), station("B", "http://b/")}).toStdString();
    const std::string one = json({station("A", "http://a/")}).toStdString();
    const struct {
        const char* name;
        AsyncFetchResult in;
        bool ok;
        std::size_t stations;
        QString status;
    } cases[] = {
        {"two", result(AsyncFetchStatus::Ok, two), true, 2, "2 stations found"},
        {"one", result(AsyncFetchStatus::Ok, one), true, 1, "1 station found"},
        {"none", result(AsyncFetchStatus::Ok, "[]"), true, 0, "no station found"},
        {"an HTML page", result(AsyncFetchStatus::Ok, "<html></html>"), false, 0, "directory answer unreadable"},
        {"HTTP 503", result(AsyncFetchStatus::HttpError, "<html>", 503), false, 0, "directory error: HTTP 503"},
        {"too large", result(AsyncFetchStatus::TooLarge), false, 0, "directory answer too large"},
        {"timed out", result(AsyncFetchStatus::TimedOut, "", 0, "Timeout was reached"), false, 0,
         "directory did not answer in time"},
        {"refused", result(AsyncFetchStatus::Unreachable, "", 0, "Couldn't connect to server"), false, 0,
         "directory not reachable: Couldn't connect to server"},
        {"broken off", result(AsyncFetchStatus::Broken, "[{", 200, "Transferred a partial file"), false, 0,
         "directory answer broken off: Transferred a partial file"},
        {"no HTTP library", result(AsyncFetchStatus::CurlUnavailable), false, 0, "Unable to get access to WinInet.Dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SearchOutcome outcome = searchOutcome(c.in);
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(outcome.stations.size(), c.stations);
        EXPECT_EQ(outcome.status, c.status);
    }

    QJsonArray many;
    for (int i = 0; i < 1500; ++i)
        many.append(station("S", "http://s/"));
    EXPECT_EQ(searchOutcome(result(AsyncFetchStatus::Ok, json(many).toStdString())).status,
              "1500 stations found, 1000 shown");
}

} // namespace
} // namespace wavelark
