// The open limit a decoder reads through: where it cuts the input off, and
// that a cut-off tells the limit apart from the input's own end.
#include <gtest/gtest.h>

#include <thread>

#include "platform/audio/limitedinput.h"

namespace wavelark::audio {
namespace {

using Clock = LimitedInput::Clock;
using namespace std::chrono_literals;

// Endless input that hands out `step` bytes a call, or waits out the
// deadline when `stall` is set (a server that has gone quiet).
struct EndlessInput {
    std::size_t step = 1000;
    bool stall = false;
    std::size_t operator()(std::uint8_t* buffer, std::size_t length, Clock::time_point deadline) const
    {
        if (stall) {
            std::this_thread::sleep_until(std::min(deadline, Clock::now() + 2s));
            return 0;
        }
        const std::size_t n = std::min(length, step);
        std::fill_n(buffer, n, std::uint8_t{0xff});
        return n;
    }
};

std::size_t readAll(LimitedInput& input)
{
    std::uint8_t buffer[4096];
    std::size_t total = 0;
    while (const std::size_t got = input.read(buffer, sizeof buffer))
        total += got;
    return total;
}

TEST(LimitedInput, CutsOffAtItsBytesAndSaysSo)
{
    LimitedInput input(EndlessInput{}, Decoder::OpenLimit{10'500, 10s}, Clock::now());
    EXPECT_EQ(readAll(input), 10'500u);
    EXPECT_TRUE(input.reached());
}

TEST(LimitedInput, ALeadingTagIsAllowedOnTop)
{
    LimitedInput input(EndlessInput{}, Decoder::OpenLimit{4'000, 10s}, Clock::now());
    input.allow(6'000);
    EXPECT_EQ(readAll(input), 10'000u);
}

TEST(LimitedInput, AStalledInputEndsAtTheLimitsTime)
{
    LimitedInput input(EndlessInput{.stall = true}, Decoder::OpenLimit{1'000'000, 200ms}, Clock::now());
    std::uint8_t buffer[16];
    EXPECT_EQ(input.read(buffer, sizeof buffer), 0u);
    EXPECT_TRUE(input.reached());
    EXPECT_TRUE(input.timeUp());
}

TEST(LimitedInput, TheInputsOwnEndIsNotTheLimit)
{
    std::size_t left = 3'000;
    auto shortInput = [&left](std::uint8_t*, std::size_t length, Clock::time_point) {
        const std::size_t n = std::min(length, left);
        left -= n;
        return n;
    };
    LimitedInput input(shortInput, Decoder::OpenLimit{10'000, 10s}, Clock::now());
    EXPECT_EQ(readAll(input), 3'000u);
    EXPECT_FALSE(input.reached());
    EXPECT_FALSE(input.timeUp());
}

TEST(LimitedInput, LiftedItReadsOnAndStillCounts)
{
    LimitedInput input(EndlessInput{}, Decoder::OpenLimit{2'000, 10s}, Clock::now());
    std::uint8_t buffer[4096];
    EXPECT_EQ(input.read(buffer, sizeof buffer), 1'000u);
    input.lift();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(input.read(buffer, sizeof buffer), 1'000u);
    EXPECT_EQ(input.bytesRead(), 6'000u);
    EXPECT_FALSE(input.reached());
    EXPECT_FALSE(input.overrun(1'000'000));
}

TEST(LimitedInput, InputReadElsewhereIsCheckedAgainstTheLimit)
{
    // The time counts from a start still to come: the time to connect.
    LimitedInput input({}, Decoder::OpenLimit{5'000, 10s}, Clock::now() + 10s);
    EXPECT_FALSE(input.overrun(5'000));
    EXPECT_FALSE(input.reached());
    EXPECT_TRUE(input.overrun(5'001));
    EXPECT_TRUE(input.reached());

    LimitedInput late({}, Decoder::OpenLimit{5'000, 0ms}, Clock::now() - 1ms);
    EXPECT_TRUE(late.overrun(0));
}

} // namespace
} // namespace wavelark::audio
