#include "platform/audio/mpg123decoder.h"

#include <mpg123.h>

#include <algorithm>

#include "platform/audio/audioengine.h"
#include "platform/audio/limitedinput.h"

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
    explicit Impl(LimitedInput limited) : source(std::move(limited)) {}

    // Reads the next step of input into the decoder; false at its end.
    bool feed()
    {
        const bool first = source.bytesRead() == 0;
        const std::size_t got = source.read(buffer, FeedBytes);
        if (got == 0)
            return false;
        if (first)
            noteLeadingTag(got);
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
        source.allow(tagBytes);
    }

    const std::atomic<bool>* stop = nullptr;
    LimitedInput source;
    std::unique_ptr<mpg123_handle, HandleDeleter> handle;
    std::uint8_t buffer[FeedBytes];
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
    auto impl = std::make_unique<Impl>(LimitedInput(std::move(read), limit, Clock::now()));
    impl->stop = &stop;
    impl->handle = std::move(handle);
    return {std::unique_ptr<Mpg123Decoder>(new Mpg123Decoder(std::move(impl))), ErrorOk};
}

bool Mpg123Decoder::decode(std::vector<std::uint8_t>& pcm)
{
    Impl& d = *m_impl;
    while (!d.finished) {
        if (d.stop->load() || d.source.timeUp()) {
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
    m_impl->source.lift();
    m_impl->opening = false;
}

bool Mpg123Decoder::openLimitReached() const
{
    return m_impl->source.reached();
}

bool Mpg123Decoder::decodesMostly() const
{
    // What was read is a leading tag, frames decoded, frames still held
    // whole (one step at most) and what was skipped.
    const std::size_t read = m_impl->source.bytesRead() - std::min(m_impl->source.bytesRead(), m_impl->tagBytes);
    const std::size_t held = std::min(read, FeedBytes);
    return m_impl->openFrameBytes * 2 > read - held;
}

} // namespace wavelark::audio
