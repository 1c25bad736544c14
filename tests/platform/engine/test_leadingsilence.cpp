// What is dropped at a station's start: exact digital silence only, in whole
// frames, within the budget; anything audible, however quiet, stays.
#include <gtest/gtest.h>

#include <vector>

#include "platform/audio/leadingsilence.h"

namespace wavelark::audio {
namespace {

using Pcm = std::vector<std::uint8_t>;

Pcm frames(std::size_t count, std::uint8_t value = 0)
{
    return Pcm(count * 4, value);
}

Pcm joined(Pcm a, const Pcm& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(LeadingSilence, DropsOnlyWhatIsSilentAtTheStart)
{
    // A quiet sample (1 in the high channel's low byte) is audible.
    const Pcm quietFrame{0, 0, 1, 0};
    struct Case {
        const char* what;
        std::size_t budget;
        Pcm pcm;
        Pcm left;
    } cases[] = {
        {"silence, then sound", 400, joined(frames(10), frames(3, 7)), frames(3, 7)},
        {"sound at once", 400, frames(3, 7), frames(3, 7)},
        {"a quiet sample ends it", 400, joined(joined(frames(2), quietFrame), frames(2)),
         joined(quietFrame, frames(2))},
        {"the budget ends it", 8, joined(frames(5), frames(1, 7)), joined(frames(3), frames(1, 7))},
        {"no budget: nothing dropped", 0, joined(frames(5), frames(1, 7)), joined(frames(5), frames(1, 7))},
        {"whole frames: a silent left channel stays", 400, joined(frames(2), Pcm{0, 0, 0, 9}), Pcm{0, 0, 0, 9}},
    };
    for (const Case& c : cases) {
        LeadingSilence silence(c.budget);
        Pcm pcm = c.pcm;
        silence.trim(pcm);
        EXPECT_EQ(pcm, c.left) << c.what;
        EXPECT_EQ(silence.dropped(), c.pcm.size() - c.left.size()) << c.what;
    }
}

TEST(LeadingSilence, SilenceWithinTheSongStaysOnceSoundHasCome)
{
    LeadingSilence silence(4000);
    Pcm pcm = frames(20);
    silence.trim(pcm); // the decoder's first frames: all silent
    EXPECT_TRUE(pcm.empty());
    pcm = joined(frames(2, 5), frames(10));
    silence.trim(pcm);
    pcm.resize(pcm.size() + 40, 0); // a pause in the song after it started
    const Pcm before = pcm;
    silence.trim(pcm);
    EXPECT_EQ(pcm, before);
    EXPECT_EQ(silence.dropped(), 80u);
}

} // namespace
} // namespace wavelark::audio
