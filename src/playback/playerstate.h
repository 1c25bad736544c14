// The player's state, one value from which the status texts of the title
// line are derived.
#pragma once

namespace wavelark {

enum class PlayerState {
    Stopped,    // nothing plays (never started, freed, ended, broke or failed)
    Resolving,  // the play request turns the station's source into an address
    Connecting, // the player thread opens the stream
    Buffering,  // the server answered; the first data is on its way
    Playing,
    Paused,       // Mute: the stream is held
    Reconnecting, // the stream ended or broke while wanted; it is opened again
};

// The status text the title line shows in `state`; empty where the title
// line shows something else (the station's own title, a resolve step).
const char* statusText(PlayerState state);

} // namespace wavelark
