// The Input Device Wizard's test of a recording input: a few seconds of what
// plays, recorded from the chosen input through the encoder into a file of
// the test's own, then played back. The file is never the recorder's buffer
// (which may hold a song), is named for this process, and is removed
// whenever the test ends.
//
// Window thread only, apart from the engine's record callback.
#pragma once

#include <cstdint>
#include <string>

#include "platform/audio/audioengine.h"
#include "recording/inputencoder.h"

namespace wavelark {

class InputTest {
public:
    using Start = InputEncoder::Start;
    // Input on at level 50 while the test records.
    static constexpr std::uint32_t InputSetting = audio::InputOn + 50;

    // `programFolder` ends with "/".
    InputTest(audio::AudioEngine& engine, const std::string& programFolder);
    ~InputTest();
    InputTest(const InputTest&) = delete;
    InputTest& operator=(const InputTest&) = delete;

    // Records from `input`; a playback of an earlier test is dropped.
    Start start(int input);
    // Stops the recording (the encoder finishes the file).
    void stopRecording();
    // Opens what was recorded for playing back; true when it can be.
    bool openPlayback();
    void play();
    // Stops and frees everything and removes the file.
    void end();

    bool recording() const { return m_encoder.running(); }
    bool playable() const { return m_playback != 0; }
    const std::string& path() const { return m_path; }

private:
    audio::AudioEngine& m_engine;
    const std::string m_path;
    InputEncoder m_encoder;
    audio::Handle m_playback = 0; // the recording, for playing back
};

} // namespace wavelark
