// The buffer file on its own: what each way of letting it go leaves for the
// next holder of the name, and the buffers killed second processes left.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "recording/bufferfile.h"
#include "recording/songsaver.h"
#include "support/process.h"

namespace wavelark {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A buffer file in a program folder of its own that notes its warnings.
struct Holder {
    // The buffer gets its full path, the folder with a trailing slash, and a callback that appends
    // each warning text; `warnings` is declared before `buffer`, so it is built before the buffer
    // can call back.
    Holder(const fs::path& folder, const std::string& name)
        : buffer((folder / name).string(), folder.string() + "/",
                 [this](const std::string& text) { warnings.push_back(text); })
    {}
    std::vector<std::string> warnings;
    BufferFile buffer;
};

// The files "unsaved-<date>.mp3" in `folder`: name -> content.
std::map<std::string, std::string> unsavedFiles(const fs::path& folder)
{
    // Keyed by file name, so when exactly one file is expected the tests read it through begin().
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // An rfind at position 0 matches only names that start with "unsaved-".
        if (name.rfind("unsaved-", 0) == 0)
            files[name] = test::readFile(entry.path());
    }
    return files;
}

// The name a second holder falls back to while buffer.mp3 is still held; for example, process id
// 4242 gives "buffer-4242.mp3". Both holders run in this test process, so they share this id.
std::string ownBufferName()
{
    return "buffer-" + std::to_string(::getpid()) + ".mp3";
}

TEST(BufferFile, WhatLettingGoLeavesForTheNextHolder)
{
    enum class LetGo { Discard, Remove, KeepUnsaved };
    struct Case {
        const char* name;
        LetGo letGo;
        bool fileStays;         // buffer.mp3 is still there, empty
        std::string nextHolder; // the name a second holder then gets
        bool keptAsUnsaved;
    };
    // Each case writes "audio", lets the buffer go one way, then checks the file left behind, any
    // unsaved copy, and which name a second holder in the same folder claims.
    const std::vector<Case> cases = {
        {"discarded: the name stays this holder's", LetGo::Discard, true, ownBufferName(), false},
        {"removed: the name is free", LetGo::Remove, false, "buffer.mp3", false},
        {"kept as unsaved, tagged: the name is free", LetGo::KeepUnsaved, false, "buffer.mp3", true},
    };
    const auto tag = makeId3v1Tag("Song", "Artist");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        Holder first(home.path(), "buffer.mp3");
        ASSERT_TRUE(first.buffer.open());
        ASSERT_TRUE(first.buffer.write("audio"));
        EXPECT_FALSE(first.buffer.isEmpty());
        switch (c.letGo) {
        case LetGo::Discard: first.buffer.discard(); break;
        case LetGo::Remove: first.buffer.remove(); break;
        case LetGo::KeepUnsaved: {
            // Expected to be the written bytes followed by the tag, in the holder's own folder.
            const std::string kept = first.buffer.keepUnsaved(".mp3", std::string_view(tag.data(), tag.size()));
            EXPECT_EQ(fs::path(kept).parent_path(), home.path());
            break;
        }
        }
        EXPECT_FALSE(first.buffer.isOpen());
        EXPECT_EQ(fs::exists(home / "buffer.mp3"), c.fileStays);
        // Discarding empties the file but keeps it, so a second holder cannot take the name.
        if (c.fileStays) {
            EXPECT_EQ(fs::file_size(home / "buffer.mp3"), 0u);
        }

        const auto kept = unsavedFiles(home.path());
        if (c.keptAsUnsaved) {
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(kept.begin()->second, "audio" + std::string(tag.data(), tag.size()));
        } else {
            EXPECT_TRUE(kept.empty());
        }

        Holder second(home.path(), "buffer.mp3");
        // claim() picks the name, and path() shows which one was picked.
        ASSERT_TRUE(second.buffer.claim());
        EXPECT_EQ(second.buffer.path(), (home / c.nextHolder).string());
        // No way of letting go should produce a warning.
        EXPECT_TRUE(first.warnings.empty());
        EXPECT_TRUE(second.warnings.empty());
    }
}

TEST(BufferFile, BuffersOfKilledSecondProcessesAreKept)
{
    struct Case {
        const char* name;
        std::string content;
        bool heldByAnother; // a live process holds it
        bool staysInPlace;
        bool keptAsUnsaved;
    };
    const std::vector<Case> cases = {
        {"audio nobody holds is kept", "audio", false, false, true},
        {"an empty one nobody holds is removed", "", false, false, false},
        {"one another process holds is left alone", "audio", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        // The name has the shape of another process's buffer; whether it counts as held depends
        // only on whether a holder has it open.
        const std::string leftover = "buffer-999999999.mp3";
        Holder other(home.path(), leftover);
        if (c.heldByAnother) {
            ASSERT_TRUE(other.buffer.open());
            ASSERT_TRUE(other.buffer.write(c.content));
        } else {
            test::writeFile(home / leftover, c.content);
        }

        Holder own(home.path(), "buffer.mp3");
        ASSERT_TRUE(own.buffer.claim());
        // Called after claim() so the holder's own buffer.mp3 exists and is not counted as a
        // leftover.
        own.buffer.keepOtherLeftovers();

        EXPECT_EQ(fs::exists(home / leftover), c.staysInPlace);
        EXPECT_TRUE(fs::exists(home / "buffer.mp3")) << "its own buffer is not a leftover";
        const auto kept = unsavedFiles(home.path());
        if (!c.keptAsUnsaved) {
            EXPECT_TRUE(kept.empty());
            EXPECT_TRUE(own.warnings.empty());
            continue;
        }
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept.begin()->second, c.content);
        ASSERT_EQ(own.warnings.size(), 1u);
        // The single warning names the full path of the new unsaved file.
        EXPECT_EQ(own.warnings[0],
                  "A recording left by an earlier run is kept as " + (home / kept.begin()->first).string());
    }
}

} // namespace
} // namespace wavelark
