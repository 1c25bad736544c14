#include "platform/audio/mpg123decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <optional>

#include "platform/audio/audioengine.h"

namespace wavelark::audio {

namespace {

using Clock = std::chrono::steady_clock;

// Fed in small steps, so the decoder starts on the first frames and the
// judgement of the open (frames against bytes read) stays close.
constexpr std::size_t FeedBytes = 4096;
// Errors in a row after which the stream is taken for over.
constexpr int MaxDecodeErrors = 16;

struct HandleDeleter {
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};

} // namespace

struct Mpg123Decoder::Impl {
    // Reads the next step of input into the decoder; false at its end.
    bool feed()
    {
        std::size_t wanted = FeedBytes;
        Clock::time_point deadline = Clock::time_point::max();
        if (limit) {
            wanted = std::min(wanted, limit->bytes - std::min(limit->bytes, limitRead));
            deadline = limitDeadline;
            if (wanted == 0 || Clock::now() >= deadline) {
                limitReached = true;
                return false;
            }
        }
        const std::size_t got = read(buffer, wanted, deadline);
        if (got == 0) {
            if (limit && Clock::now() >= deadline)
                limitReached = true;
            return false;
        }
        if (limitRead == 0)
            noteLeadingTag(got);
        limitRead += got;
        return mpg123_feed(handle.get(), buffer, got) == MPG123_OK;
    }

    // An ID3v2 tag at the start (a file served over HTTP, cover art and
    // all, often hundreds of kilobytes) is neither audio nor noise: it does
    // not count against the open, in bytes or in the judgement.
    void noteLeadingTag(std::size_t got)
    {
        if (got < 10 || buffer[0] != 'I' || buffer[1] != 'D' || buffer[2] != '3')
            return;
        std::size_t size = 0;
        for (int i = 6; i < 10; ++i) {
            if (buffer[i] & 0x80)
                return; // not a tag: its size is four 7-bit bytes
            size = size << 7 | buffer[i];
        }
        const bool footer = (buffer[5] & 0x10) != 0;
        tagBytes = size + 10 + (footer ? 10 : 0);
        if (limit)
            limit->bytes += tagBytes;
    }

    const std::atomic<bool>* stop = nullptr;
    ReadFunction read;
    std::unique_ptr<mpg123_handle, HandleDeleter> handle;
    std::uint8_t buffer[FeedBytes];
    // Until liftOpenLimit(): what may be read, until when, and whether that ran out.
    std::optional<OpenLimit> limit;
    Clock::time_point limitDeadline = Clock::time_point::max();
    std::size_t limitRead = 0;
    bool limitReached = false;
    std::size_t tagBytes = 0; // of a leading ID3v2 tag
    // Bytes of the frames decoded while opening: noise that holds a frame
    // header now and then decodes a frame among thousands of skipped bytes.
    bool opening = true;
    std::size_t openFrameBytes = 0;
    int errors = 0;
    bool inputEnded = false;
    bool finished = false;
};

Mpg123Decoder::Mpg123Decoder(std::unique_ptr<Impl> impl) : m_impl(std::move(impl))
{}
Mpg123Decoder::~Mpg123Decoder() = default;

Mpg123Decoder::OpenResult Mpg123Decoder::openStream(ReadFunction read, std::uint32_t rate,
                                                    const std::atomic<bool>& stop, OpenLimit limit)
{
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, &error));
    if (!handle)
        return {nullptr, ErrorMemory};
    mpg123_handle* h = handle.get();
    // Always 16-bit stereo at the output's rate; junk between frames (a
    // stream joined mid-frame, a damaged stretch) is skipped however long.
    const bool set = mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_STEREO, 0) == MPG123_OK &&
                     mpg123_param(h, MPG123_FORCE_RATE, static_cast<long>(rate), 0) == MPG123_OK &&
                     mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0) == MPG123_OK && mpg123_format_none(h) == MPG123_OK &&
                     mpg123_format(h, static_cast<long>(rate), MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK &&
                     mpg123_open_feed(h) == MPG123_OK;
    if (!set)
        return {nullptr, ErrorFileFormat};
    auto impl = std::make_unique<Impl>();
    impl->stop = &stop;
    impl->read = std::move(read);
    impl->handle = std::move(handle);
    impl->limit = limit;
    impl->limitDeadline = Clock::now() + limit.time;
    return {std::unique_ptr<Mpg123Decoder>(new Mpg123Decoder(std::move(impl))), ErrorOk};
}

bool Mpg123Decoder::decode(std::vector<std::uint8_t>& pcm)
{
    Impl& d = *m_impl;
    while (!d.finished) {
        if (d.stop->load()) {
            d.finished = true;
            break;
        }
        if (d.limit && Clock::now() >= d.limitDeadline) {
            d.limitReached = true;
            d.finished = true;
            break;
        }
        off_t number = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        const int result = mpg123_decode_frame(d.handle.get(), &number, &audio, &bytes);
        if (result == MPG123_OK || result == MPG123_NEW_FORMAT) {
            d.errors = 0;
            if (bytes == 0)
                continue;
            pcm.insert(pcm.end(), audio, audio + bytes);
            if (d.opening) {
                mpg123_frameinfo2 info{};
                if (mpg123_info2(d.handle.get(), &info) == MPG123_OK)
                    d.openFrameBytes += static_cast<std::size_t>(info.framesize) + 4;
            }
            return true;
        }
        if (result == MPG123_NEED_MORE) {
            if (d.inputEnded || !d.feed()) {
                d.inputEnded = true;
                d.finished = true;
            }
            continue;
        }
        if (result == MPG123_DONE || ++d.errors > MaxDecodeErrors)
            d.finished = true;
    }
    return false;
}

void Mpg123Decoder::liftOpenLimit()
{
    m_impl->limit.reset();
    m_impl->opening = false;
}

bool Mpg123Decoder::openLimitReached() const
{
    return m_impl->limitReached;
}

bool Mpg123Decoder::decodesMostly() const
{
    // What was read is a leading tag, frames decoded, frames still held
    // whole (one step at most) and what was skipped.
    const std::size_t read = m_impl->limitRead - std::min(m_impl->limitRead, m_impl->tagBytes);
    const std::size_t held = std::min(read, FeedBytes);
    return m_impl->openFrameBytes * 2 > read - held;
}

} // namespace wavelark::audio
