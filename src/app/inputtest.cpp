/*
 * Runs one test through an encoder and an engine playback stream, both tied to a path fixed at
 * construction; end() undoes everything and also runs from the destructor.
 */
#include "app/inputtest.h"

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace wavelark {

InputTest::InputTest(audio::AudioEngine& engine, const std::string& programFolder)
    : m_engine(engine), m_path(programFolder + "wizard-test-" + std::to_string(::getpid()) + ".mp3"), m_encoder(engine)
{}

InputTest::~InputTest()
{
    end();
}

InputTest::Start InputTest::start(int input)
{
    // A playback still open on the earlier file is freed before the encoder writes that file
    // again.
    if (m_playback != 0) {
        m_engine.streamFree(m_playback);
        m_playback = 0;
    }
    return m_encoder.start(input, InputSetting, "lame.exe  - \"" + m_path + "\"");
}

void InputTest::stopRecording()
{
    m_encoder.stop();
}

bool InputTest::openPlayback()
{
    if (m_playback != 0)
        m_engine.streamFree(m_playback);
    // A handle of zero means the file could not be opened, and playable() then reports false.
    m_playback = m_engine.streamCreateFile(false, m_path, 0, 0, 0);
    return m_playback != 0;
}

void InputTest::play()
{
    if (m_playback != 0)
        m_engine.channelPlay(m_playback, true);
}

void InputTest::end()
{
    stopRecording();
    if (m_playback != 0) {
        m_engine.streamFree(m_playback);
        m_playback = 0;
    }
    std::error_code ec;
    // The error_code overload never throws, so a file that was never written is no trouble here.
    std::filesystem::remove(m_path, ec);
}

} // namespace wavelark
