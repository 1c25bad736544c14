// FFmpeg's libraries through dlopen, by the names the headers we build with
// give them (lib<name>.so.<major version>).
#include "platform/audio/ffmpeglibrary.h"

#include <memory>
#include <string>

#include "platform/audio/starttiming.h"
#include "platform/base/sharedlibrary.h"

namespace wavelark::audio {

namespace {

void* openLibrary(const char* name, int major)
{
    const std::string file = std::string("lib") + name + ".so." + std::to_string(major);
    return openLibraryForGood(file.c_str());
}

std::unique_ptr<FfmpegLibrary> load()
{
    markStartStep("FFmpeg: loading");
    void* util = openLibrary("avutil", LIBAVUTIL_VERSION_MAJOR);
    void* resample = openLibrary("swresample", LIBSWRESAMPLE_VERSION_MAJOR);
    void* codec = openLibrary("avcodec", LIBAVCODEC_VERSION_MAJOR);
    void* format = openLibrary("avformat", LIBAVFORMAT_VERSION_MAJOR);
    if (!util || !resample || !codec || !format)
        return nullptr;
    auto f = std::make_unique<FfmpegLibrary>();
    // One line per function: the name is said once, the type comes from the header.
    bool ok = true;
#define WAVELARK_RESOLVE(library, name) ok = resolveSymbol(library, #name, f->name) && ok
    WAVELARK_RESOLVE(util, av_log_set_level);
    WAVELARK_RESOLVE(util, av_malloc);
    WAVELARK_RESOLVE(util, av_free);
    WAVELARK_RESOLVE(util, av_freep);
    WAVELARK_RESOLVE(util, av_dict_get);
    WAVELARK_RESOLVE(util, av_dict_set);
    WAVELARK_RESOLVE(util, av_dict_set_int);
    WAVELARK_RESOLVE(util, av_dict_free);
    WAVELARK_RESOLVE(util, av_frame_alloc);
    WAVELARK_RESOLVE(util, av_frame_free);
    WAVELARK_RESOLVE(util, av_frame_unref);
    WAVELARK_RESOLVE(util, av_channel_layout_default);
    WAVELARK_RESOLVE(util, av_channel_layout_copy);
    WAVELARK_RESOLVE(util, av_channel_layout_compare);
    WAVELARK_RESOLVE(util, av_channel_layout_uninit);
    WAVELARK_RESOLVE(resample, swr_alloc_set_opts2);
    WAVELARK_RESOLVE(resample, swr_init);
    WAVELARK_RESOLVE(resample, swr_free);
    WAVELARK_RESOLVE(resample, swr_get_out_samples);
    WAVELARK_RESOLVE(resample, swr_convert);
    WAVELARK_RESOLVE(codec, avcodec_find_decoder);
    WAVELARK_RESOLVE(codec, avcodec_alloc_context3);
    WAVELARK_RESOLVE(codec, avcodec_parameters_to_context);
    WAVELARK_RESOLVE(codec, avcodec_open2);
    WAVELARK_RESOLVE(codec, avcodec_free_context);
    WAVELARK_RESOLVE(codec, avcodec_send_packet);
    WAVELARK_RESOLVE(codec, avcodec_receive_frame);
    WAVELARK_RESOLVE(codec, avcodec_flush_buffers);
    WAVELARK_RESOLVE(codec, av_packet_alloc);
    WAVELARK_RESOLVE(codec, av_packet_free);
    WAVELARK_RESOLVE(codec, av_packet_unref);
    WAVELARK_RESOLVE(codec, av_packet_get_side_data);
    WAVELARK_RESOLVE(codec, av_packet_unpack_dictionary);
    WAVELARK_RESOLVE(format, avio_alloc_context);
    WAVELARK_RESOLVE(format, avio_context_free);
    WAVELARK_RESOLVE(format, avformat_alloc_context);
    WAVELARK_RESOLVE(format, avformat_open_input);
    WAVELARK_RESOLVE(format, avformat_find_stream_info);
    WAVELARK_RESOLVE(format, avformat_close_input);
    WAVELARK_RESOLVE(format, av_find_input_format);
    WAVELARK_RESOLVE(format, av_find_best_stream);
    WAVELARK_RESOLVE(format, av_read_frame);
    WAVELARK_RESOLVE(format, av_seek_frame);
#undef WAVELARK_RESOLVE
    if (!ok)
        return nullptr;
    // Complaints about damaged frames in live streams are routine, and a
    // failure to open reaches the user as the program's own warning; only a
    // fatal error is worth a line on standard error.
    f->av_log_set_level(AV_LOG_FATAL);
    markStartStep("FFmpeg: loaded");
    return f;
}

} // namespace

const FfmpegLibrary* FfmpegLibrary::get()
{
    // A second caller waits here while the first one loads.
    static const std::unique_ptr<FfmpegLibrary> library = load();
    return library.get();
}

} // namespace wavelark::audio
