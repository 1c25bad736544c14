#include "recording/resendmatch.h"

#include <algorithm>

namespace wavelark {

ResendMatch matchResend(std::string_view tail, std::string_view fresh, bool complete)
{
    using Result = ResendMatch::Result;
    if (tail.size() < MinResendOverlap)
        return {Result::None, 0};
    if (fresh.size() < MinResendOverlap)
        return {complete ? Result::None : Result::NeedMore, 0};
    // Every overlap starts where the tail holds the first fresh bytes; the
    // shortest that holds up wins, so a stream that repeats itself (digital
    // silence) loses as little as it can.
    const std::string_view key = fresh.substr(0, MinResendOverlap);
    std::size_t from = tail.size() - MinResendOverlap;
    for (;;) {
        const std::size_t at = tail.rfind(key, from);
        if (at == std::string_view::npos)
            return {Result::None, 0};
        const std::size_t overlap = tail.size() - at;
        const std::size_t compared = std::min(overlap, fresh.size());
        if (tail.substr(at, compared) == fresh.substr(0, compared)) {
            if (compared == overlap)
                return {Result::Found, overlap};
            // All the fresh bytes so far repeat the tail, and more of it
            // remains to be repeated.
            return complete ? ResendMatch{Result::Found, compared} : ResendMatch{Result::NeedMore, 0};
        }
        if (at == 0)
            return {Result::None, 0};
        from = at - 1;
    }
}

} // namespace wavelark
