/*
 * Turns a recording quality into an encoder command line, and drives one record channel with its
 * encoder: start() clears any earlier run, opens the channel paused, attaches the encoder, then
 * unpauses; stop() undoes this.
 */
#include "recording/inputencoder.h"

namespace wavelark {

namespace {

constexpr std::uint32_t CaptureRateHz = 44100;
constexpr std::uint32_t CaptureChannels = 2; // stereo

} // namespace

std::string lameCommandLine(int recordQuality, int recordBitRate, const std::string& bufferPath)
{
    // Quality 1 picks "medium" and 5 picks "extreme -f", by index quality minus one.
    static const char* const presets[] = {"medium", "standard", "standard -f", "extreme", "extreme -f"};
    std::string prefix;
    // A quality outside the presets records at the fixed bit rate.
    if (recordQuality >= 1 && recordQuality <= 5)
        prefix = std::string("lame.exe --preset ") + presets[recordQuality - 1];
    else
        prefix = "lame.exe -b " + std::to_string(recordBitRate);
    // For example, quality 0 at bit rate 128 gives: lame.exe -b 128 - "path"; the quotes keep a
    // path with spaces as one argument.
    return prefix + " - \"" + bufferPath + "\"";
}

InputEncoder::Start InputEncoder::start(int input, std::uint32_t inputFlags, const std::string& command)
{
    // Stopping first keeps an earlier channel from being lost when m_channel is overwritten.
    stop();
    m_engine.recordSetInput(input, inputFlags);
    // The channel ends by itself once its encoder has gone (it exited, or
    // was stopped).
    m_channel = m_engine.recordStart(
        CaptureRateHz, CaptureChannels, audio::RecordPause,
        [&engine = m_engine](audio::Handle channel, const void*, std::uint32_t, void*) {
            return engine.encodeIsActive(channel) != 0;
        },
        nullptr);
    if (m_channel == 0)
        return Start::NoChannel;
    if (m_engine.encodeStart(m_channel, command, 0, nullptr, nullptr) == 0) {
        m_engine.channelStop(m_channel);
        // Cleared so running() reports false after a failed start.
        m_channel = 0;
        return Start::NoEncoder;
    }
    // The channel was opened paused, so capture begins only once the encoder is attached.
    m_engine.channelPlay(m_channel, false);
    return Start::Started;
}

void InputEncoder::stop()
{
    if (m_channel == 0)
        return;
    m_engine.encodeStop(m_channel);
    m_engine.channelStop(m_channel);
    // Zero marks the object idle, so a later stop() or the destructor does nothing.
    m_channel = 0;
}

} // namespace wavelark
