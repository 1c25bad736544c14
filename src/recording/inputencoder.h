// Input capture's encoder: a record channel on the chosen recording input
// whose samples `lame` encodes into a file. The recorder captures through it
// what only the fallback reader plays; the input device wizard makes its test
// recording with it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/audio/audioengine.h"

namespace wavelark {

// The encoder command line for a recording quality and bit rate, writing to
// `bufferPath`.
std::string lameCommandLine(int recordQuality, int recordBitRate, const std::string& bufferPath);

// Owns the engine's record channel from start() to stop().
class InputEncoder {
public:
    enum class Start {
        Started,
        NoChannel, // the record channel could not be started
        NoEncoder, // the encoder could not be started
    };

    explicit InputEncoder(audio::AudioEngine& engine) : m_engine(engine) {}
    ~InputEncoder() { stop(); }
    InputEncoder(const InputEncoder&) = delete;
    InputEncoder& operator=(const InputEncoder&) = delete;

    // Sets the recording input (`input`, `inputFlags` as recordSetInput takes
    // them), starts a record channel at 44100 Hz stereo, paused, whose
    // callback keeps it going while the encoder is active, starts `command`
    // as its encoder, and lets it run. An encoder still running is stopped
    // first.
    Start start(int input, std::uint32_t inputFlags, const std::string& command);
    // Stops the encoder, which finishes its file, and the channel; nothing
    // when not running.
    void stop();
    bool running() const { return m_channel != 0; }

private:
    audio::AudioEngine& m_engine;
    audio::Handle m_channel = 0;
};

} // namespace wavelark
