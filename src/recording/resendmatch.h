// Where a reconnected stream's first bytes repeat the end of what was
// recorded before the break: a server resends the last seconds it queued
// (Icecast up to 64 KiB) to every new listener, and a song that goes on
// across the break must hold those bytes once.
#pragma once

#include <cstddef>
#include <string_view>

namespace wavelark {

struct ResendMatch {
    enum class Result {
        Found,    // the first `overlap` bytes of the new ones are recorded already
        None,     // nothing of the new bytes is recorded already
        NeedMore, // a repeat may go on past the new bytes held so far
    };
    Result result = Result::NeedMore;
    std::size_t overlap = 0;
};

// The shortest overlap of at least MinResendOverlap bytes where `fresh`
// begins with the last bytes of `tail`. `fresh` begins at a frame start, as
// a server resends whole frames from its queue; `tail` is the end of the
// recording (and may end inside a frame). A shorter repeat cannot be told
// from chance (frames start with the same header bytes) and counts as none.
// `complete`: no more fresh bytes will come before the answer is needed.
ResendMatch matchResend(std::string_view tail, std::string_view fresh, bool complete);

// Long enough to hold a frame's header and side information and the start
// of its audio: no two different frames share that much.
inline constexpr std::size_t MinResendOverlap = 64;

} // namespace wavelark
