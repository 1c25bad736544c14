// FFmpeg demuxer, decoder and resampler for one stream.
#include "platform/audio/ffmpegdecoder.h"

#include <algorithm>
#include <deque>

#include "platform/audio/audioengine.h"
#include "platform/audio/ffmpeglibrary.h"
#include "platform/audio/limitedinput.h"

namespace wavelark::audio {

namespace {

using Clock = std::chrono::steady_clock;

// The library is loaded before any decoder exists: openStream() and
// openAddress() give up without it.
const FfmpegLibrary& ff()
{
    return *FfmpegLibrary::get();
}

constexpr int IoBufferBytes = 8192;
constexpr std::int64_t AnalyzeMicroseconds = 500'000;
constexpr int BytesPerFrame = 4; // 16-bit stereo
// Consecutive undecodable packets after which the decoder is opened anew
// from the stream's current parameters (a chained stream changed codec setup).
constexpr int MaxDecodeErrors = 8;

// FFmpeg's free functions take the address of the pointer and null it, so each deleter passes the
// address of its own copy of the pointer and leaves the smart pointer's stored value alone.
struct FormatDeleter {
    void operator()(AVFormatContext* context) const { ff().avformat_close_input(&context); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* context) const { ff().avcodec_free_context(&context); }
};
struct ResamplerDeleter {
    void operator()(SwrContext* context) const { ff().swr_free(&context); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { ff().av_packet_free(&packet); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { ff().av_frame_free(&frame); }
};
struct IoDeleter {
    void operator()(AVIOContext* context) const
    {
        // The buffer is freed through the context's own field, not the pointer handed to
        // avio_alloc_context, since FFmpeg may swap the buffer while reading. It comes first
        // because avio_context_free releases only the context.
        ff().av_freep(&context->buffer);
        ff().avio_context_free(&context);
    }
};
struct DictionaryDeleter {
    void operator()(AVDictionary* dictionary) const { ff().av_dict_free(&dictionary); }
};

// Builds the title string the engine reports. Artist "A" and title "B" give "StreamTitle='A -
// B';", title "B" alone gives "StreamTitle='B';", and neither gives nullopt.
std::optional<std::string> titleFrom(const AVDictionary* dictionary)
{
    const AVDictionaryEntry* artist = ff().av_dict_get(dictionary, "artist", nullptr, 0);
    const AVDictionaryEntry* title = ff().av_dict_get(dictionary, "title", nullptr, 0);
    if (!artist && !title)
        return std::nullopt;
    std::string text;
    if (artist && title)
        text = std::string(artist->value) + " - " + title->value;
    else
        text = artist ? artist->value : title->value;
    return "StreamTitle='" + text + "';";
}

} // namespace

// Holds all decoder state. Its address is the opaque pointer of both the read callback and the
// interrupt callback, so it must stay put as long as the FFmpeg contexts exist.
struct FfmpegDecoder::Impl {
    explicit Impl(LimitedInput limited) : source(std::move(limited)) {}
    ~Impl() { ff().av_channel_layout_uninit(&resamplerLayout); }

    // Read callback of the custom I/O context. A read that yields no bytes is reported as end of
    // file, and a raised stop flag as an exit, which makes FFmpeg abandon the read.
    static int readPacket(void* opaque, std::uint8_t* buffer, int size)
    {
        auto* self = static_cast<Impl*>(opaque);
        if (self->stop->load())
            return AVERROR_EXIT;
        const std::size_t got = self->source.read(buffer, static_cast<std::size_t>(size));
        return got > 0 ? static_cast<int>(got) : AVERROR_EOF;
    }

    // FFmpeg's own reads (an address) ask this between their waits.
    static int interrupted(void* opaque)
    {
        auto* self = static_cast<Impl*>(opaque);
        if (self->stop->load())
            return 1;
        // Only when FFmpeg does its own reading is its byte count taken. During
        // avformat_open_input the count comes from openingContext, because `format` is still empty
        // then.
        std::int64_t read = 0;
        if (self->readsItself) {
            const AVFormatContext* context = self->format ? self->format.get() : self->openingContext;
            read = context && context->pb ? context->pb->bytes_read : 0;
        }
        if (self->readsItself && self->source.overrun(static_cast<std::size_t>(read)))
            return 1;
        // Bytes that keep coming are the limit's to judge, not a time-out.
        const bool flowing = self->source.limited() && read > 0;
        // The deadline is set only while openAddress() runs. timedOut lets openAddress() report
        // ErrorTimeout instead of a plain failure to open.
        if (self->deadline && !flowing && Clock::now() > *self->deadline) {
            self->timedOut = true;
            return 1;
        }
        return 0;
    }

    // Every format context is made here, so the interrupt callback is in place before
    // avformat_open_input starts reading.
    AVFormatContext* newFormatContext()
    {
        AVFormatContext* context = ff().avformat_alloc_context();
        if (!context)
            return nullptr;
        context->interrupt_callback.callback = interrupted;
        context->interrupt_callback.opaque = this;
        return context;
    }

    // Finds the audio stream and opens its decoder; an engine error code.
    int openDecoder(bool analyze)
    {
        // Only openAddress() analyzes. A failure with the stop flag raised counts as an open
        // error, not a format error.
        if (analyze && ff().avformat_find_stream_info(format.get(), nullptr) < 0)
            return stop->load() ? ErrorFileOpen : ErrorFileFormat;
        // A negative index means no audio stream was chosen.
        streamIndex = ff().av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        // Without an analysis the rate and channels may still be unknown,
        // and the search above passes such streams over.
        for (unsigned i = 0; streamIndex < 0 && i < format->nb_streams; ++i) {
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                streamIndex = static_cast<int>(i);
        }
        if (streamIndex < 0)
            return ErrorFileFormat;
        // Other streams are discarded so the demuxer can skip their packets. decode() still drops
        // any packet from another stream that comes through.
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            if (static_cast<int>(i) != streamIndex)
                format->streams[i]->discard = AVDISCARD_ALL;
        }
        if (!reopenCodec())
            return ErrorFileFormat;
        packet.reset(ff().av_packet_alloc());
        frame.reset(ff().av_frame_alloc());
        if (!packet || !frame)
            return ErrorMemory;
        // Titles are taken from the stream only for demuxers whose name contains "ogg". For any
        // other demuxer meta stays empty and noteMetadata() returns at once.
        inStreamTitles = std::string(format->iformat->name).find("ogg") != std::string::npos;
        AVStream* stream = format->streams[streamIndex];
        if (inStreamTitles) {
            meta = titleFrom(stream->metadata);
            if (!meta)
                meta = titleFrom(format->metadata);
        }
        // Clears the flag so the title read here is not queued again as a change by the first
        // packet.
        stream->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
        return ErrorOk;
    }

    // Builds a new codec context from the stream's current parameters. `codec` is replaced only on
    // success, so a failure keeps the old context. Success also clears the run of refused packets.
    bool reopenCodec()
    {
        const AVCodecParameters* parameters = format->streams[streamIndex]->codecpar;
        const AVCodec* decoder = ff().avcodec_find_decoder(parameters->codec_id);
        if (!decoder)
            return false;
        std::unique_ptr<AVCodecContext, CodecDeleter> context(ff().avcodec_alloc_context3(decoder));
        if (!context || ff().avcodec_parameters_to_context(context.get(), parameters) < 0)
            return false;
        if (ff().avcodec_open2(context.get(), decoder, nullptr) < 0)
            return false;
        codec = std::move(context);
        decodeErrors = 0;
        return true;
    }

    void noteMetadata(const AVPacket& current)
    {
        if (!inStreamTitles)
            return;
        std::optional<std::string> title;
        std::size_t size = 0;
        // Tags sent as packet side data come first. If unpacking fails, whatever was half-built is
        // still freed.
        if (const std::uint8_t* data = ff().av_packet_get_side_data(&current, AV_PKT_DATA_METADATA_UPDATE, &size)) {
            AVDictionary* raw = nullptr;
            if (ff().av_packet_unpack_dictionary(data, size, &raw) >= 0) {
                std::unique_ptr<AVDictionary, DictionaryDeleter> dictionary(raw);
                title = titleFrom(dictionary.get());
            } else {
                ff().av_dict_free(&raw);
            }
        }
        AVStream* stream = format->streams[streamIndex];
        // The demuxer's flag is checked and cleared on every packet. The stream's metadata fills
        // in only when the side data gave no title.
        if (stream->event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED) {
            stream->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
            if (!title)
                title = titleFrom(stream->metadata);
        }
        // Only a title that differs from the last one is queued, so a title repeated on several
        // packets is reported once.
        if (title && title != meta) {
            meta = title;
            metaChanges.push_back(*title);
        }
    }

    // Keeps a resampler matching the frame's rate, sample format and layout, and rebuilds it when
    // any of them changes. A frame with unspecified channel order gets the default layout for its
    // channel count; for example, 2 channels become stereo.
    bool prepareResampler(const AVFrame& input)
    {
        AVChannelLayout layout;
        if (input.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            ff().av_channel_layout_default(&layout, input.ch_layout.nb_channels);
        else if (ff().av_channel_layout_copy(&layout, &input.ch_layout) < 0)
            return false;
        if (resampler && resamplerRate == input.sample_rate && resamplerFormat == input.format &&
            ff().av_channel_layout_compare(&layout, &resamplerLayout) == 0) {
            // av_channel_layout_copy may allocate, so the unused copy is released.
            ff().av_channel_layout_uninit(&layout);
            return true;
        }
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext* raw = nullptr;
        // Output is always stereo signed 16-bit at the engine's rate. Input is whatever the frame
        // carries.
        if (ff().swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_S16, static_cast<int>(rate), &layout,
                                     static_cast<AVSampleFormat>(input.format), input.sample_rate, 0, nullptr) < 0) {
            ff().av_channel_layout_uninit(&layout);
            return false;
        }
        std::unique_ptr<SwrContext, ResamplerDeleter> context(raw);
        if (ff().swr_init(context.get()) < 0) {
            ff().av_channel_layout_uninit(&layout);
            return false;
        }
        resampler = std::move(context);
        resamplerRate = input.sample_rate;
        resamplerFormat = input.format;
        // resamplerLayout takes over the new layout and its allocation. The destructor releases
        // the last one.
        ff().av_channel_layout_uninit(&resamplerLayout);
        resamplerLayout = layout;
        return true;
    }

    // Resamples `input` (or, with nullptr, what the resampler still holds).
    void convert(const AVFrame* input, std::vector<std::uint8_t>& pcm)
    {
        if (!resampler)
            return;
        const int inSamples = input ? input->nb_samples : 0;
        // An upper bound on output frames, buffered ones included. With no input it is the size of
        // the tail still held.
        const int capacity = ff().swr_get_out_samples(resampler.get(), inSamples);
        if (capacity <= 0)
            return;
        const std::size_t start = pcm.size();
        // Appends to `pcm`: it grows by the bound, then shrinks to the frames made. A failed
        // conversion (negative) leaves `pcm` as it was before the call.
        pcm.resize(start + static_cast<std::size_t>(capacity) * BytesPerFrame);
        std::uint8_t* out = pcm.data() + start;
        const int made =
            ff().swr_convert(resampler.get(), &out, capacity,
                             input ? const_cast<const std::uint8_t**>(input->extended_data) : nullptr, inSamples);
        pcm.resize(start + static_cast<std::size_t>(std::max(made, 0)) * BytesPerFrame);
    }

    // Points at the caller's flag, which must outlive the decoder.
    const std::atomic<bool>* stop = nullptr;
    // Through our own reader, or only the limit when FFmpeg reads an address itself.
    LimitedInput source;
    // Packets decoded and refused until liftOpenLimit(): noise that happens
    // to hold a frame header now and then decodes a frame among hundreds of
    // refusals; a stream that starts mid-frame has a refusal or two.
    bool opening = true;
    // Both counts only change while `opening` is set. They feed decodesMostly().
    int openFrames = 0;
    int openRejects = 0;
    bool readsItself = false;                  // FFmpeg reads an address itself: the limit works through interrupted()
    AVFormatContext* openingContext = nullptr; // while avformat_open_input runs
    std::optional<Clock::time_point> deadline;
    bool timedOut = false;
    // Output sample rate; both open functions overwrite it.
    std::uint32_t rate = 44100;

    // The I/O context outlives the format context that reads through it.
    std::unique_ptr<AVIOContext, IoDeleter> io;
    // Members are destroyed in reverse order, so `format` goes before `io`, which keeps this
    // declaration order necessary.
    std::unique_ptr<AVFormatContext, FormatDeleter> format;
    std::unique_ptr<AVCodecContext, CodecDeleter> codec;
    std::unique_ptr<SwrContext, ResamplerDeleter> resampler;
    // These three fields describe the input the current resampler was built for. A format of -1
    // matches no frame.
    AVChannelLayout resamplerLayout{};
    int resamplerRate = 0;
    int resamplerFormat = -1;
    std::unique_ptr<AVPacket, PacketDeleter> packet;
    std::unique_ptr<AVFrame, FrameDeleter> frame;
    int streamIndex = -1;
    // Consecutive packets the decoder refused. Accepted packets and reopenCodec() reset it.
    int decodeErrors = 0;
    // Set once av_read_frame fails and the flush packet has been sent. After that, EAGAIN from the
    // decoder means it is empty.
    bool inputEnded = false;
    bool finished = false;

    bool inStreamTitles = false;
    std::optional<std::string> meta;
    std::deque<std::string> metaChanges;
};

FfmpegDecoder::FfmpegDecoder(std::unique_ptr<Impl> impl) : m_impl(std::move(impl))
{}
FfmpegDecoder::~FfmpegDecoder() = default;

FfmpegDecoder::OpenResult FfmpegDecoder::openStream(ReadFunction read, const std::string& formatName,
                                                    std::uint32_t rate, const std::atomic<bool>& stop, OpenLimit limit)
{
    if (!FfmpegLibrary::get())
        return {nullptr, ErrorFileFormat};
    // The limit's clock starts now, at the open.
    auto impl = std::make_unique<Impl>(LimitedInput(std::move(read), limit, Clock::now()));
    impl->stop = &stop;
    impl->rate = rate;

    // Until avio_alloc_context succeeds the buffer is freed by hand. After that IoDeleter frees
    // it.
    auto* buffer = static_cast<std::uint8_t*>(ff().av_malloc(IoBufferBytes));
    if (!buffer)
        return {nullptr, ErrorMemory};
    AVIOContext* io = ff().avio_alloc_context(buffer, IoBufferBytes, 0, impl.get(), Impl::readPacket, nullptr, nullptr);
    if (!io) {
        ff().av_free(buffer);
        return {nullptr, ErrorMemory};
    }
    // Marks the custom input as one that cannot seek.
    io->seekable = 0;
    impl->io.reset(io);

    AVFormatContext* context = impl->newFormatContext();
    if (!context)
        return {nullptr, ErrorMemory};
    context->pb = io;
    // The custom-I/O flag keeps avformat_close_input from freeing `pb`; `io` frees it.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    // 32768 bytes may be read in all while the format is probed, of which 16384 are used to guess
    // the format.
    context->probesize = 2 * static_cast<std::int64_t>(ProbeBytes);
    context->format_probesize = static_cast<int>(ProbeBytes);
    context->max_analyze_duration = AnalyzeMicroseconds;

    // An empty or unknown name leaves the choice to the probe.
    const AVInputFormat* inputFormat = formatName.empty() ? nullptr : ff().av_find_input_format(formatName.c_str());
    // On failure avformat_open_input frees the context itself.
    if (ff().avformat_open_input(&context, "", inputFormat, nullptr) < 0)
        return {nullptr, stop.load() ? ErrorFileOpen : ErrorFileFormat};
    impl->format.reset(context);

    // The demuxers of stream formats know the codec from the header; the
    // decoder learns the rest from the first frames, so there is no need to
    // read ahead for an analysis.
    const int error = impl->openDecoder(false);
    if (error != ErrorOk)
        return {nullptr, error};
    return {std::unique_ptr<FfmpegDecoder>(new FfmpegDecoder(std::move(impl))), ErrorOk};
}

FfmpegDecoder::OpenResult FfmpegDecoder::openAddress(const std::string& address, std::chrono::milliseconds timeout,
                                                     std::uint32_t rate, const std::atomic<bool>& stop,
                                                     std::optional<OpenLimit> limit)
{
    if (!FfmpegLibrary::get())
        return {nullptr, ErrorFileFormat};
    // The same instant starts the limit's clock and ends the connect deadline.
    const Clock::time_point connected = Clock::now() + timeout;
    // The time to connect first, then the limit's own.
    auto impl = std::make_unique<Impl>(LimitedInput({}, limit, connected));
    impl->stop = &stop;
    impl->rate = rate;
    impl->deadline = connected;
    impl->readsItself = true;

    AVFormatContext* context = impl->newFormatContext();
    if (!context)
        return {nullptr, ErrorMemory};
    AVDictionary* rawOptions = nullptr;
    // The timeout is handed to FFmpeg in microseconds; for example, 5000 ms becomes 5,000,000.
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    ff().av_dict_set_int(&rawOptions, "rw_timeout", microseconds, 0);
    ff().av_dict_set(&rawOptions, "user_agent", "Wavelark", 0);
    // Lets interrupted() count bytes while `format` is still empty. avformat_open_input frees and
    // nulls the context on failure, so the pointer is cleared right after the call.
    impl->openingContext = context;
    const int opened = ff().avformat_open_input(&context, address.c_str(), nullptr, &rawOptions);
    impl->openingContext = nullptr;
    ff().av_dict_free(&rawOptions);
    // The order of the checks decides the error. A reached limit outranks a timeout, a timeout
    // outranks bad data, and anything else is an open error.
    if (opened < 0) {
        if (impl->source.reached())
            return {nullptr, ErrorFileFormat};
        if (impl->timedOut || opened == AVERROR(ETIMEDOUT))
            return {nullptr, ErrorTimeout};
        if (opened == AVERROR_INVALIDDATA || opened == AVERROR_DEMUXER_NOT_FOUND)
            return {nullptr, ErrorFileFormat};
        return {nullptr, ErrorFileOpen};
    }
    impl->format.reset(context);

    // With an address the codec parameters may not be known yet, so the stream is analyzed by
    // reading ahead.
    int error = impl->openDecoder(true);
    // A reached limit or an expired deadline overrides the decoder's result, even ErrorOk.
    if (impl->source.reached())
        error = ErrorFileFormat;
    else if (impl->timedOut)
        error = ErrorTimeout;
    if (error != ErrorOk)
        return {nullptr, error};
    // Later network waits are bounded by rw_timeout; the open deadline ends here.
    impl->deadline.reset();
    return {std::unique_ptr<FfmpegDecoder>(new FfmpegDecoder(std::move(impl))), ErrorOk};
}

// Returns true after each decoded frame; `pcm` may have gained nothing if no resampler fits.
// Returns false once finished, with the resampler's tail appended at the end of input. The loop
// drains the decoder before reading the next packet.
bool FfmpegDecoder::decode(std::vector<std::uint8_t>& pcm)
{
    Impl& d = *m_impl;
    while (!d.finished) {
        // Noise can keep the decoder busy between reads: the open limit's
        // time counts here too.
        if (d.stop->load() || d.source.timeUp()) {
            d.finished = true;
            break;
        }
        int result = ff().avcodec_receive_frame(d.codec.get(), d.frame.get());
        if (result == 0) {
            // A frame whose resampler cannot be built is dropped but still counts as decoded.
            if (d.prepareResampler(*d.frame))
                d.convert(d.frame.get(), pcm);
            ff().av_frame_unref(d.frame.get());
            if (d.opening)
                ++d.openFrames;
            return true;
        }
        // With the flush packet sent, EAGAIN means the decoder wants input that will never come.
        if (result == AVERROR_EOF || (result == AVERROR(EAGAIN) && d.inputEnded)) {
            // Everything is out of the decoder: the resampler's tail last.
            d.convert(nullptr, pcm);
            d.finished = true;
            break;
        }
        // Any other error counts as a refusal and rebuilds the decoder. If the rebuild fails,
        // decoding ends.
        if (result != AVERROR(EAGAIN)) {
            if (d.opening)
                ++d.openRejects;
            if (!d.reopenCodec())
                d.finished = true;
            continue;
        }

        result = ff().av_read_frame(d.format.get(), d.packet.get());
        if (result == AVERROR(EAGAIN))
            continue;
        if (result < 0) {
            // The decoder still holds frames: the next rounds drain it.
            ff().avcodec_send_packet(d.codec.get(), nullptr);
            // From here, receiving frames drains the decoder until it reports the end.
            d.inputEnded = true;
            continue;
        }
        // Packets of other streams are dropped without being decoded.
        if (d.packet->stream_index != d.streamIndex) {
            ff().av_packet_unref(d.packet.get());
            continue;
        }
        d.noteMetadata(*d.packet);
        // New extradata reopens the decoder from the stream's current parameters before the packet
        // is sent.
        if (ff().av_packet_get_side_data(d.packet.get(), AV_PKT_DATA_NEW_EXTRADATA, nullptr))
            d.reopenCodec();
        result = ff().avcodec_send_packet(d.codec.get(), d.packet.get());
        ff().av_packet_unref(d.packet.get());
        if (result < 0 && result != AVERROR(EAGAIN)) {
            if (d.opening)
                ++d.openRejects;
            // Refusals 1 to 8 are only counted. The ninth in a row reopens the decoder, which
            // resets the count, and a failed reopen ends decoding.
            if (++d.decodeErrors > MaxDecodeErrors && !d.reopenCodec())
                d.finished = true;
        } else {
            d.decodeErrors = 0;
        }
    }
    return false;
}

// Seeks the default stream to timestamp 0, flushes the decoder and drops the resampler, so the
// next frame builds a new one and any buffered tail is lost. Titles and open counters keep their
// values.
bool FfmpegDecoder::seekToStart()
{
    Impl& d = *m_impl;
    if (ff().av_seek_frame(d.format.get(), -1, 0, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    ff().avcodec_flush_buffers(d.codec.get());
    d.resampler.reset();
    d.inputEnded = false;
    d.finished = false;
    return true;
}

// Ends the opening phase: the counts behind decodesMostly() stop changing.
void FfmpegDecoder::liftOpenLimit()
{
    m_impl->source.lift();
    m_impl->opening = false;
}

bool FfmpegDecoder::openLimitReached() const
{
    return m_impl->source.reached();
}

// For example, 3 frames against 200 refusals gives false, and so does 0 against 0.
bool FfmpegDecoder::decodesMostly() const
{
    return m_impl->openFrames > m_impl->openRejects;
}

// The container duration is in AV_TIME_BASE units, so 183,500,000 gives 183.5 seconds. Otherwise
// the stream's duration is scaled by its time base, so 183,500 at 1/1000 also gives 183.5. The
// result is -1 when neither is known.
double FfmpegDecoder::duration() const
{
    const AVFormatContext* format = m_impl->format.get();
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return static_cast<double>(format->duration) / AV_TIME_BASE;
    const AVStream* stream = format->streams[m_impl->streamIndex];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    return -1;
}

std::optional<std::string> FfmpegDecoder::currentMeta() const
{
    return m_impl->meta;
}

// Returns queued title changes oldest first, each one only once.
std::optional<std::string> FfmpegDecoder::takeMetaChange()
{
    if (m_impl->metaChanges.empty())
        return std::nullopt;
    std::string change = std::move(m_impl->metaChanges.front());
    m_impl->metaChanges.pop_front();
    return change;
}

} // namespace wavelark::audio
