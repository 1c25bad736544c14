// Recording inputs, record channels and encoders over one PulseAudio
// connection of their own.
#include "platform/audio/capture/captureengine.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/audio/capture/lameencoder.h"
#include "platform/audio/capture/recordchannel.h"
#include "platform/audio/pulse/pulseconnection.h"

namespace wavelark::audio::capture {

namespace {

// Error codes shared with the engine.
constexpr int ErrorOk = 0;
constexpr int ErrorDriver = 3;
constexpr int ErrorHandle = 5;
constexpr int ErrorInit = 8;
constexpr int ErrorAlready = 14;
constexpr int ErrorIllegalParam = 20;
constexpr int ErrorDevice = 23;
constexpr int ErrorCreate = 33;
constexpr int ErrorUnknown = -1;

constexpr std::uint32_t InputOff = 0x10000;
constexpr std::uint32_t InputOn = 0x20000;
constexpr std::uint32_t InputLevelMask = 0xFFFF;
constexpr std::uint32_t RecordPause = 0x8000;

// What recordGetInput() reports for an input: its kind in the top byte (so
// the value is never 0 for an existing input), the level of our capture in
// the low word, and InputOff while it is not the input we capture from.
constexpr std::uint32_t InputTypeLine = 0x02000000;
constexpr std::uint32_t InputTypeWave = 0x08000000; // a monitor: what the computer plays
constexpr std::uint32_t FullLevel = 100;

} // namespace

struct CaptureEngine::Impl {
    std::function<std::uint32_t()> nextHandle;
    std::function<void(int)> setError;

    // Guards the members below; never held while calling into a channel,
    // whose delivery thread may be calling back into us.
    mutable std::mutex mutex;
    std::shared_ptr<PulseConnection> connection;
    std::map<std::uint32_t, std::shared_ptr<RecordChannel>> channels;
    std::optional<CaptureSource> selected;

    std::shared_ptr<PulseConnection> currentConnection() const
    {
        std::lock_guard lock(mutex);
        return connection;
    }

    std::shared_ptr<RecordChannel> channel(std::uint32_t handle) const
    {
        std::lock_guard lock(mutex);
        const auto it = channels.find(handle);
        return it == channels.end() ? nullptr : it->second;
    }

    // The sources, or nullopt with the error set.
    std::optional<std::vector<PulseSource>> sources() const
    {
        const auto c = currentConnection();
        if (!c) {
            setError(ErrorInit);
            return std::nullopt;
        }
        auto list = c->sources();
        if (!list)
            setError(ErrorDriver);
        return list;
    }

    // Source `input`, or nullopt with the error set.
    std::optional<PulseSource> source(int input) const
    {
        auto list = sources();
        if (!list)
            return std::nullopt;
        if (input < 0 || static_cast<std::size_t>(input) >= list->size()) {
            setError(ErrorIllegalParam);
            return std::nullopt;
        }
        return (*list)[static_cast<std::size_t>(input)];
    }
};

CaptureEngine::CaptureEngine(std::function<std::uint32_t()> nextHandle, std::function<void(int)> setError)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->nextHandle = std::move(nextHandle);
    m_impl->setError = std::move(setError);
}

CaptureEngine::~CaptureEngine()
{
    recordFree();
}

bool CaptureEngine::recordInit(int device)
{
    // Only the default device exists for us: the server's default source.
    if (device != -1 && device != 0) {
        m_impl->setError(ErrorDevice);
        return false;
    }
    {
        std::lock_guard lock(m_impl->mutex);
        if (m_impl->connection) {
            m_impl->setError(ErrorAlready);
            return false;
        }
    }
    std::shared_ptr<PulseConnection> connection = PulseConnection::connect("Wavelark");
    const auto defaults = connection ? connection->serverDefaults() : std::nullopt;
    if (!defaults || defaults->sourceName.empty()) {
        m_impl->setError(ErrorDriver);
        return false;
    }
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->connection) {
        m_impl->setError(ErrorAlready);
        return false;
    }
    m_impl->connection = std::move(connection);
    m_impl->setError(ErrorOk);
    return true;
}

bool CaptureEngine::recordFree()
{
    std::shared_ptr<PulseConnection> connection;
    std::map<std::uint32_t, std::shared_ptr<RecordChannel>> channels;
    {
        std::lock_guard lock(m_impl->mutex);
        connection = std::exchange(m_impl->connection, nullptr);
        channels = std::exchange(m_impl->channels, {});
        m_impl->selected.reset();
    }
    for (auto& [handle, channel] : channels)
        channel->stop();
    if (!connection) {
        m_impl->setError(ErrorInit);
        return false;
    }
    m_impl->setError(ErrorOk);
    return true;
}

std::uint32_t CaptureEngine::recordGetInput(int input) const
{
    const auto source = m_impl->source(input);
    if (!source)
        return 0;
    std::uint32_t result = source->monitor ? InputTypeWave : InputTypeLine;
    {
        std::lock_guard lock(m_impl->mutex);
        const auto& selected = m_impl->selected;
        if (selected && selected->name == source->name)
            result |= selected->levelPercent.value_or(FullLevel);
        else
            result |= InputOff | FullLevel;
    }
    m_impl->setError(ErrorOk);
    return result;
}

std::optional<std::string> CaptureEngine::recordGetInputName(int input) const
{
    const auto source = m_impl->source(input);
    if (!source)
        return std::nullopt;
    m_impl->setError(ErrorOk);
    return source->description;
}

bool CaptureEngine::recordSetInput(int input, std::uint32_t setting)
{
    const auto source = m_impl->source(input);
    if (!source)
        return false;
    // Switching an input off touches nothing: the sources and their mute
    // switches belong to the user (it may be their microphone in a call).
    if ((setting & InputOn) == 0) {
        m_impl->setError(ErrorOk);
        return true;
    }
    CaptureSource selection{source->name, source->index, std::min(setting & InputLevelMask, FullLevel)};
    std::vector<std::shared_ptr<RecordChannel>> running;
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->selected = selection;
        for (auto& [handle, channel] : m_impl->channels)
            running.push_back(channel);
    }
    for (auto& channel : running)
        channel->setSource(selection);
    m_impl->setError(ErrorOk);
    return true;
}

std::uint32_t CaptureEngine::recordStart(std::uint32_t frequency, std::uint32_t channels, std::uint32_t flags,
                                         RecordCallback callback)
{
    std::shared_ptr<PulseConnection> connection;
    CaptureSource source;
    {
        std::lock_guard lock(m_impl->mutex);
        connection = m_impl->connection;
        source = m_impl->selected.value_or(CaptureSource{});
    }
    if (!connection) {
        m_impl->setError(ErrorInit);
        return 0;
    }
    const std::uint32_t handle = m_impl->nextHandle();
    auto channel = RecordChannel::start(connection, handle, source, frequency, channels, (flags & RecordPause) != 0,
                                        std::move(callback));
    if (!channel) {
        m_impl->setError(connection->alive() ? ErrorUnknown : ErrorDriver);
        return 0;
    }
    {
        std::lock_guard lock(m_impl->mutex);
        if (m_impl->connection == connection) {
            m_impl->channels.emplace(handle, channel);
            channel = nullptr;
        }
    }
    if (channel) { // freed meanwhile
        channel->stop();
        m_impl->setError(ErrorInit);
        return 0;
    }
    m_impl->setError(ErrorOk);
    return handle;
}

bool CaptureEngine::owns(std::uint32_t channel) const
{
    return m_impl->channel(channel) != nullptr;
}

bool CaptureEngine::channelPlay(std::uint32_t channel)
{
    const auto c = m_impl->channel(channel);
    if (!c || !c->play()) {
        m_impl->setError(ErrorHandle);
        return false;
    }
    m_impl->setError(ErrorOk);
    return true;
}

bool CaptureEngine::channelPause(std::uint32_t channel)
{
    const auto c = m_impl->channel(channel);
    if (!c || !c->pause()) {
        m_impl->setError(ErrorHandle);
        return false;
    }
    m_impl->setError(ErrorOk);
    return true;
}

bool CaptureEngine::channelStop(std::uint32_t channel)
{
    std::shared_ptr<RecordChannel> c;
    {
        std::lock_guard lock(m_impl->mutex);
        const auto it = m_impl->channels.find(channel);
        if (it != m_impl->channels.end()) {
            c = it->second;
            m_impl->channels.erase(it);
        }
    }
    if (!c) {
        m_impl->setError(ErrorHandle);
        return false;
    }
    c->stop();
    m_impl->setError(ErrorOk);
    return true;
}

std::uint32_t CaptureEngine::encodeStart(std::uint32_t channel, const std::string& commandLine)
{
    const auto c = m_impl->channel(channel);
    if (!c) {
        m_impl->setError(ErrorHandle);
        return 0;
    }
    auto encoder = LameEncoder::start(commandLine, c->frequency(), c->channels());
    if (!encoder) {
        m_impl->setError(ErrorCreate);
        return 0;
    }
    c->attachEncoder(std::move(encoder));
    m_impl->setError(ErrorOk);
    return m_impl->nextHandle();
}

std::uint32_t CaptureEngine::encodeIsActive(std::uint32_t channel) const
{
    const auto c = m_impl->channel(channel);
    return c && c->encoderActive() ? 1 : 0;
}

bool CaptureEngine::encodeStop(std::uint32_t channel)
{
    const auto c = m_impl->channel(channel);
    const auto encoder = c ? c->detachEncoder() : nullptr;
    if (!encoder) {
        m_impl->setError(ErrorHandle);
        return false;
    }
    encoder->stop();
    m_impl->setError(ErrorOk);
    return true;
}

} // namespace wavelark::audio::capture
