// FFmpeg descriptions of an opened input: one stream (a snapshot taken when
// asked for) and the file as a whole (a live view of the format context).
//
// The splitter makes the file description once at open and a new stream
// description on every request. Internal to corvane_media: it exposes
// libavformat types.
#pragma once

#include "corvane/media/media_splitter.h"
#include "corvane/media/stream_info.h"

struct AVStream;

namespace corvane {
namespace media {

// The stream's duration in its own time base, or, when the stream states
// none, the container's duration (µs) converted: duration / 1000000 × den /
// num + 0.5, in doubles, cut toward zero. vq_nopts_value when neither is
// known or the time base is unusable.
vq_ts_t ff_stream_duration(vq_ts_t stream_duration, vq_rational_t time_base,
                           std::int64_t file_duration);

// Copies the stream's values at construction and never refers to the context
// or the stream again. Throws errors::invalid_pointer for a null stream, and
// what making the codec description throws (errors::bad_alloc).
class ff_stream_info_impl : public stream_info::Impl {
public:
    ff_stream_info_impl(const AVFormatContext* context, const AVStream* stream);

    int index() const override { return index_; }
    int id() const override { return id_; }
    vq_rational_t frame_rate() const override { return frame_rate_; }
    vq_ts_t first_dts() const override { return first_dts_; }
    vq_rational_t time_base() const override { return time_base_; }
    vq_ts_t start_time() const override { return start_time_; }
    vq_ts_t duration() const override { return duration_; }
    std::string name() const override { return name_; }
    std::int64_t frame_count() const override { return frame_count_; }
    vq_rational_t sample_aspect_ratio() const override { return sample_aspect_ratio_; }
    boost::shared_ptr<void> reserved_info() const override { return reserved_; }
    vq_rational_t average_frame_rate() const override { return average_frame_rate_; }
    decoder_info_ptr decoder_info() const override { return decoder_info_; }

private:
    int index_;
    int id_;
    vq_rational_t frame_rate_;
    vq_ts_t first_dts_;
    vq_rational_t time_base_;
    vq_ts_t start_time_;
    vq_ts_t duration_;
    std::string name_;
    std::int64_t frame_count_;
    vq_rational_t sample_aspect_ratio_;
    boost::shared_ptr<void> reserved_;
    vq_rational_t average_frame_rate_;
    decoder_info_ptr decoder_info_;
};

class ff_stream_info : public stream_info {
public:
    ff_stream_info(const AVFormatContext* context, const AVStream* stream);
};

// Reads the format context, which it does not own, at every call.
class ff_file_info_general_impl : public file_info_general::Impl {
public:
    explicit ff_file_info_general_impl(const AVFormatContext* context) : context_(context) {}

    std::string file_name() const override;
    int streams_count() const override;
    int chapters_count() const override;
    int programs_count() const override;
    std::string format_name() const override;
    std::string format_long_name() const override;
    std::int64_t start_time() const override;
    std::int64_t duration() const override;
    std::int64_t reserved_value() const override { return 0; }
    std::int64_t bit_rate() const override;
    file_info_general::metadata_map metadata() const override {
        return file_info_general::metadata_map();
    }
    vq_rational_t time_base() const override { return {1, 1000000}; }

private:
    const AVFormatContext* context_;
};

// Valid only while the format context stays open.
class ff_file_info_general : public file_info_general {
public:
    explicit ff_file_info_general(const AVFormatContext* context);
    // Rebinds this description to another context.
    void reset(const AVFormatContext* context);
};

}  // namespace media
}  // namespace corvane
