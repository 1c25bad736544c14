// Where a song's cut goes. Stations send a new title when their playout
// system says so, seconds before or after the music changes, and its block
// can only sit every metadata interval; the cut follows the music instead:
// to the pause between the songs near the title's block, else by the
// station's usual offset, else at the block itself. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace wavelark {

// A frame of the stream and how loud it plays (dB of full scale).
struct LeveledFrame {
    std::uint64_t start = 0; // in the stream
    std::size_t length = 0;  // bytes
    double time = 0;         // seconds since the stream opened
    double seconds = 0;      // how long it plays
    float level = 0;
};

struct CutSearch {
    std::uint64_t title = 0; // where the title's block sits in the stream
    double titleTime = 0;    // the stream's time there
    // The station's usual offset of the music's change from the block, in
    // seconds (negative: the music changed before it).
    std::optional<double> usualOffset;
};

struct CutPlace {
    std::uint64_t at = 0; // where the new song starts in the stream
    // How far from the block the pause it was found in lies (seconds), for
    // the station's usual offset; nothing when no pause was found.
    std::optional<double> pauseOffset;
};

// The quietest pause between songs among `frames` (in stream order, every
// one a place the cut may go to), its middle as the cut; the block itself
// when it sits in a pause, so a station whose titles are exact is cut
// exactly there. Without a pause, the block moved by the usual offset (to
// the nearest frame boundary), else the block.
CutPlace placeCut(const std::vector<LeveledFrame>& frames, const CutSearch& search);

// Whether `frames` hold a pause between songs.
bool holdsPause(const std::vector<LeveledFrame>& frames);
// Whether `frames` end in a pause between songs (the stream up to a title's
// block, for a block that comes as the music changes).
bool endsInPause(const std::vector<LeveledFrame>& frames);

} // namespace wavelark
