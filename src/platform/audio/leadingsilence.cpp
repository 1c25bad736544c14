#include "platform/audio/leadingsilence.h"

#include <algorithm>

#include "platform/audio/outputstream.h"

namespace wavelark::audio {

void LeadingSilence::trim(std::vector<std::uint8_t>& pcm)
{
    if (m_left == 0 || pcm.empty())
        return;
    const std::size_t most = std::min(m_left, pcm.size()) / BytesPerFrame * BytesPerFrame;
    const auto audible = std::find_if(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(most),
                                      [](std::uint8_t byte) { return byte != 0; });
    const auto silent = static_cast<std::size_t>(audible - pcm.begin()) / BytesPerFrame * BytesPerFrame;
    pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(silent));
    m_dropped += silent;
    m_left -= silent;
    // Something audible (or a part frame at the budget's end): the start is over.
    if (!pcm.empty())
        m_left = 0;
}

} // namespace wavelark::audio
