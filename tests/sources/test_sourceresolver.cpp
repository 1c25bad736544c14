// Resolving a station's playlist of relays, with the downloads answered from
// memory: which addresses come back, in which order, and which of them were
// downloaded on the way.
#include "sources/sourceresolver.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace wavelark {
namespace {

using Items = std::vector<std::string>;

struct Documents {
    std::map<std::string, FetchResult> served;
    Items fetched;
    std::string displayTitle;

    SourceResolver resolver()
    {
        return SourceResolver({[](const std::string&) {}, [this](const std::string& title) { displayTitle = title; },
                               [this](const std::string& address) {
                                   fetched.push_back(address);
                                   const auto it = served.find(address);
                                   return it == served.end() ? FetchResult{} : it->second;
                               }});
    }
};

FetchResult document(std::string text)
{
    return {FetchStatus::Ok, std::move(text), "text/plain"};
}

TEST(SourceResolver, PlaylistRelays)
{
    const std::string pls = "http://h/listen?id=1";
    const std::string page = "http://h/page?id=2";
    struct Case {
        const char* name;
        std::string start;
        std::map<std::string, FetchResult> served;
        Items result;
        Items fetched;
    };
    const Case cases[] = {
        {"the relays in the playlist's order",
         pls,
         {{pls, document("[playlist]\nFile1=http://a:8000/\nFile2=http://b:8000/\nFile3=http://c/live\n")}},
         {"http://a:8000/", "http://b:8000/", "http://c/live"},
         {pls}},
        {"the first is followed to its stream; the others are not downloaded",
         pls,
         {{pls, document("[playlist]\nFile1=" + page + "\nFile2=http://b/live?id=3\n")},
          {page, document("http://s:8000/")}},
         {"http://s:8000/", "http://b/live?id=3"},
         {pls, page}},
        {"a first address that does not answer is kept first",
         pls,
         {{pls, document("#EXTM3U\n" + page + "\nhttp://b:8000/\n")}},
         {page, "http://b:8000/"},
         {pls, page}},
        {"a relay the first leads to is listed once",
         pls,
         {{pls, document("[playlist]\nFile1=" + page + "\nFile2=http://b:8000/\n")},
          {page, document("http://b:8000/")}},
         {"http://b:8000/"},
         {pls, page}},
        {"a page naming a playlist of relays",
         page,
         {{page, document(pls)}, {pls, document("[playlist]\nFile1=http://a:8000/\nFile2=http://b:8000/\n")}},
         {"http://a:8000/", "http://b:8000/"},
         {page, pls}},
        {"XSPF tracks",
         pls,
         {{pls, document("<playlist><location>http://a:8000/</location><location>http://b:8000/</location>"
                         "</playlist>")}},
         {"http://a:8000/", "http://b:8000/"},
         {pls}},
        {"ASX names one address",
         pls,
         {{pls, document("<asx><entry><ref href=\"http://a:8000/\"/></entry>"
                         "<entry><ref href=\"http://b:8000/\"/></entry></asx>")}},
         {"http://a:8000/"},
         {pls}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Documents documents{c.served, {}, {}};
        SourceResolver resolver = documents.resolver();
        EXPECT_EQ(resolver.resolveAll(c.start), c.result);
        EXPECT_EQ(documents.fetched, c.fetched);
        EXPECT_EQ(documents.displayTitle, c.result.front());
    }
}

} // namespace
} // namespace wavelark
