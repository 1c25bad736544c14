// The matcher of a reconnect's resent bytes on its own: when it may answer,
// and which overlap it takes where the stream repeats itself.
#include <gtest/gtest.h>

#include <string>

#include "recording/resendmatch.h"

namespace wavelark {
namespace {

// Bytes no stretch of which repeats: a counter's digits.
std::string unique(std::size_t from, std::size_t length)
{
    std::string out;
    for (std::size_t k = from; out.size() < length; ++k)
        out += std::to_string(k) + ",";
    return out.substr(0, length);
}

TEST(ResendMatch, AnswersOnlyWhenItCanTell)
{
    using Result = ResendMatch::Result;
    const std::string stream = unique(0, 20000);
    const std::string tail = stream.substr(0, 12000);
    struct Case {
        const char* name;
        std::string tail;
        std::string fresh;
        bool complete;
        Result result;
        std::size_t overlap;
    } cases[] = {
        {"the last 4000 bytes again, then new ones", tail, stream.substr(8000), false, Result::Found, 4000},
        {"the repeat not yet over", tail, stream.substr(8000, 3000), false, Result::NeedMore, 0},
        {"the repeat cut short by the song's end", tail, stream.substr(8000, 3000), true, Result::Found, 3000},
        {"too few bytes to tell", tail, stream.substr(8000, MinResendOverlap - 1), false, Result::NeedMore, 0},
        {"a repeat shorter than can be told", tail, stream.substr(12000 - (MinResendOverlap - 1)), false, Result::None,
         0},
        {"nothing repeated", tail, stream.substr(12000), false, Result::None, 0},
        {"what came after a gap", tail, stream.substr(15000), false, Result::None, 0},
        {"the same start, then other bytes", tail, stream.substr(8000, 200) + unique(50000, 5000), false, Result::None,
         0},
        {"no tail yet", "", stream, false, Result::None, 0},
        // A stream that repeats itself (digital silence) loses as little as
        // it can.
        {"a stream of one frame over and over", std::string(100, 'a') + std::string(4000, 'x'), std::string(4000, 'x'),
         false, Result::Found, MinResendOverlap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ResendMatch match = matchResend(c.tail, c.fresh, c.complete);
        EXPECT_EQ(match.result, c.result);
        EXPECT_EQ(match.overlap, c.overlap);
    }
}

} // namespace
} // namespace wavelark
