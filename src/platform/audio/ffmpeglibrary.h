// FFmpeg's libraries, loaded when first needed rather than with the program.
// On a distribution's FFmpeg they pull in some eighty further libraries
// (every codec and protocol it was built with), which together cost more to
// load than everything else the program links; no stream needs them before
// its first bytes have arrived. The engine has them loaded on a thread of
// their own when the first stream is asked for (or the program's start-up is
// over), so they load while that stream connects. While a dlopen maps and
// relocates them, glibc lets no other thread of the process start (thread
// creation needs the same loader lock): the threads of start-up are made
// before the load, and the first stream's reader is a thread started ahead
// (net::startReaderThread()).
//
// Threads: any. get() waits for a load in progress.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace wavelark::audio {

struct FfmpegLibrary {
    // The loaded functions, loading them on the first call; nullptr when the
    // libraries could not be loaded.
    static const FfmpegLibrary* get();

    // libavutil
    decltype(&::av_log_set_level) av_log_set_level;
    decltype(&::av_malloc) av_malloc;
    decltype(&::av_free) av_free;
    decltype(&::av_freep) av_freep;
    decltype(&::av_dict_get) av_dict_get;
    decltype(&::av_dict_set) av_dict_set;
    decltype(&::av_dict_set_int) av_dict_set_int;
    decltype(&::av_dict_free) av_dict_free;
    decltype(&::av_frame_alloc) av_frame_alloc;
    decltype(&::av_frame_free) av_frame_free;
    decltype(&::av_frame_unref) av_frame_unref;
    decltype(&::av_channel_layout_default) av_channel_layout_default;
    decltype(&::av_channel_layout_copy) av_channel_layout_copy;
    decltype(&::av_channel_layout_compare) av_channel_layout_compare;
    decltype(&::av_channel_layout_uninit) av_channel_layout_uninit;
    // libswresample
    decltype(&::swr_alloc_set_opts2) swr_alloc_set_opts2;
    decltype(&::swr_init) swr_init;
    decltype(&::swr_free) swr_free;
    decltype(&::swr_get_out_samples) swr_get_out_samples;
    decltype(&::swr_convert) swr_convert;
    // libavcodec
    decltype(&::avcodec_find_decoder) avcodec_find_decoder;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
    decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context;
    decltype(&::avcodec_open2) avcodec_open2;
    decltype(&::avcodec_free_context) avcodec_free_context;
    decltype(&::avcodec_send_packet) avcodec_send_packet;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame;
    decltype(&::avcodec_flush_buffers) avcodec_flush_buffers;
    decltype(&::av_packet_alloc) av_packet_alloc;
    decltype(&::av_packet_free) av_packet_free;
    decltype(&::av_packet_unref) av_packet_unref;
    decltype(&::av_packet_get_side_data) av_packet_get_side_data;
    decltype(&::av_packet_unpack_dictionary) av_packet_unpack_dictionary;
    // libavformat
    decltype(&::avio_alloc_context) avio_alloc_context;
    decltype(&::avio_context_free) avio_context_free;
    decltype(&::avformat_alloc_context) avformat_alloc_context;
    decltype(&::avformat_open_input) avformat_open_input;
    decltype(&::avformat_find_stream_info) avformat_find_stream_info;
    decltype(&::avformat_close_input) avformat_close_input;
    decltype(&::av_find_input_format) av_find_input_format;
    decltype(&::av_find_best_stream) av_find_best_stream;
    decltype(&::av_read_frame) av_read_frame;
    decltype(&::av_seek_frame) av_seek_frame;
};

} // namespace wavelark::audio
