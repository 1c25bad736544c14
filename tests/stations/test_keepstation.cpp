// Keeping a station found in the directory: once per address, never under
// a name the list has for another address, and whole after a save and a
// reload of the list file.
#include "stations/keepstation.h"

#include "support/process.h"

#include <gtest/gtest.h>

namespace wavelark {
namespace {

TEST(KeepStation, AddsOnceAndNeverUnderANameTheListHasForAnotherAddress)
{
    test::TempDir dir;
    const std::string path = (dir / "servers.lst").string();
    StationLists lists;
    lists.serverList = {"Jazz Radio = http://mine.example/jazz", "Other=http://other.example/"};

    DirectoryStation found;
    found.name = "jazz radio";
    found.address = "http://stream.example.org/jazz.mp3";
    const struct {
        const char* name;
        KeepResult result;
        std::string keptName;
        QString status;
    } steps[] = {
        {"a name the list has", KeepResult::Renamed, "jazz radio (2)",
         "added to the Server List as \"jazz radio (2)\""},
        {"the same station again", KeepResult::AlreadyKept, "jazz radio (2)",
         "already in the Server List as \"jazz radio (2)\""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const Kept kept = keepStation(lists, found);
        EXPECT_EQ(kept.result, step.result);
        EXPECT_EQ(kept.name, step.keptName);
        EXPECT_EQ(keptStatus(kept), step.status);
    }
    found.name = "Jazz Radio";
    found.address = "http://stream.example.org/another";
    EXPECT_EQ(keepStation(lists, found).name, "Jazz Radio (3)");
    found.name = "New";
    const Kept plain = keepStation(lists, found);
    EXPECT_EQ(plain.result, KeepResult::AlreadyKept) << "same address as the one before";
    found.address = "http://new.example/";
    EXPECT_EQ(keepStation(lists, found).result, KeepResult::Added);
    EXPECT_TRUE(lists.listChanged);

    // Every station survives a save and a reload: no two share a name.
    ASSERT_TRUE(lists.saveStationList(path));
    StationLists back;
    back.loadStationList(path, (dir / "Wavelark.ini").string());
    EXPECT_EQ(back.serverList,
              (StationList{"Jazz Radio = http://mine.example/jazz", "Other=http://other.example/",
                           "jazz radio (2)=http://stream.example.org/jazz.mp3",
                           "Jazz Radio (3)=http://stream.example.org/another", "New=http://new.example/"}));
}

} // namespace
} // namespace wavelark
