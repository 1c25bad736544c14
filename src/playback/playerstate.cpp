#include "playback/playerstate.h"

namespace wavelark {

const char* statusText(PlayerState state)
{
    switch (state) {
    case PlayerState::Stopped: return "not playing";
    case PlayerState::Connecting: return "connecting..";
    case PlayerState::Buffering: return "buffering..";
    case PlayerState::Reconnecting: return "reconnecting..";
    case PlayerState::Resolving:
    case PlayerState::Playing:
    case PlayerState::Paused: break;
    }
    return "";
}

} // namespace wavelark
