// The sound server's default sink as the engine's output.
#include "platform/audio/pulseoutput.h"

#include "platform/audio/pulseoutputstream.h"

namespace wavelark::audio {

std::unique_ptr<PulseOutput> PulseOutput::open(std::uint32_t rate)
{
    // A missing server or missing default sink ends in nullptr before an output is built.
    std::shared_ptr<PulseConnection> context = PulseConnection::connect("Wavelark");
    if (!context || !context->hasDefaultSink())
        return nullptr;
    // The constructor is private, so std::make_unique cannot build it.
    return std::unique_ptr<PulseOutput>(new PulseOutput(std::move(context), rate));
}

PulseOutput::PulseOutput(std::shared_ptr<PulseConnection> context, std::uint32_t rate)
    : m_context(std::move(context)), m_rate(rate)
{}

std::unique_ptr<OutputStream> PulseOutput::createStream()
{
    return PulseOutputStream::create(m_context, m_rate);
}

} // namespace wavelark::audio
