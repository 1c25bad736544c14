// The stream's last bytes: what is asked for is the stream's own bytes at
// that place, however the bytes came and however much was let go.
#include "recording/streambytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace wavelark {
namespace {

std::string streamOf(std::size_t size)
{
    std::string stream;
    for (std::size_t i = 0; i < size; ++i)
        stream += static_cast<char>((i * 131 + i / 251) & 0xFF);
    return stream;
}

TEST(StreamBytes, GivesTheStreamsBytesWhereverTheyAreAskedFor)
{
    struct Case {
        const char* name;
        std::size_t piece; // bytes a time
        std::size_t keep;  // bytes kept behind the end
    };
    const Case cases[] = {
        {"small pieces, a short keep", 7, 1000},
        {"network reads", 4096, 256 * 1024},
        {"pieces larger than what is kept", 300 * 1024, 100 * 1024},
        {"a frame at a time", 417, 200 * 1024},
    };
    const std::string stream = streamOf(3u << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamBytes tail(c.keep + StreamBytes::DropBytes);
        for (std::size_t at = 0; at < stream.size(); at += c.piece) {
            tail.append(std::string_view(stream).substr(at, c.piece));
            const std::uint64_t end = tail.end();
            ASSERT_EQ(end, std::min(stream.size(), at + c.piece));
            tail.keepFrom(end - std::min<std::uint64_t>(end, c.keep));
            const std::size_t held = std::min<std::size_t>(end, c.keep);
            // Compared whole, not printed: a failure would print megabytes.
            ASSERT_TRUE(tail.last(c.keep) == std::string_view(stream).substr(end - held, held)) << "at " << end;
            const std::size_t ten = std::min<std::size_t>(end, 10);
            ASSERT_EQ(tail.last(10), std::string_view(stream).substr(end - ten, ten));
            // The oldest kept bytes, the newest, one let go, one not come.
            const std::size_t n = std::min<std::size_t>(417, held);
            ASSERT_TRUE(tail.at(end - held, n) == std::string_view(stream).substr(end - held, n)) << "at " << end;
            ASSERT_TRUE(tail.at(end - n, n) == std::string_view(stream).substr(end - n, n)) << "at " << end;
            if (end > held) {
                ASSERT_TRUE(tail.at(end - held - 1, 2).empty());
            }
            ASSERT_TRUE(tail.at(end - 1, 2).empty());
        }
        tail.reset();
        EXPECT_EQ(tail.end(), 0u);
        EXPECT_TRUE(tail.last(100).empty());
    }
}

} // namespace
} // namespace wavelark
