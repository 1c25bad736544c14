#include "app/inputtest.h"

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace wavelark {

InputTest::InputTest(audio::AudioEngine& engine, const std::string& programFolder)
    : m_engine(engine), m_path(programFolder + "wizard-test-" + std::to_string(::getpid()) + ".mp3")
{}

InputTest::~InputTest()
{
    end();
}

InputTest::Start InputTest::start(int input)
{
    if (m_playback != 0) {
        m_engine.streamFree(m_playback);
        m_playback = 0;
    }
    stopRecording();
    auto& engine = m_engine;
    engine.recordSetInput(input, InputSetting);
    m_recordChannel = engine.recordStart(
        44100, 2, audio::RecordPause,
        [&engine](audio::Handle channel, const void*, std::uint32_t, void*) {
            return engine.encodeIsActive(channel) != 0;
        },
        nullptr);
    if (m_recordChannel == 0)
        return Start::NoChannel;
    const std::string command = "lame.exe  - \"" + m_path + "\"";
    if (engine.encodeStart(m_recordChannel, command, 0, nullptr, nullptr) == 0) {
        engine.channelStop(m_recordChannel);
        m_recordChannel = 0;
        return Start::NoEncoder;
    }
    engine.channelPlay(m_recordChannel, false);
    return Start::Started;
}

void InputTest::stopRecording()
{
    if (m_recordChannel == 0)
        return;
    m_engine.encodeStop(m_recordChannel);
    m_engine.channelStop(m_recordChannel);
    m_recordChannel = 0;
}

bool InputTest::openPlayback()
{
    if (m_playback != 0)
        m_engine.streamFree(m_playback);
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
    std::filesystem::remove(m_path, ec);
}

} // namespace wavelark
