// Description of one stream of an opened media file.
//
// The splitter hands out one stream_info per stream index; the media file
// source and the music track read its time base, duration, frame rate and
// codec description to choose their streams and open decoders. The values are
// a snapshot taken when the description is made and never change; the
// description stays valid after its splitter is gone.
//
// Immutable, so it may be read from any thread.
#pragma once

#include "corvane/types.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace corvane {
namespace media {

class decoder_info;
typedef boost::shared_ptr<decoder_info> decoder_info_ptr;

class stream_info;
typedef boost::shared_ptr<stream_info> stream_info_ptr;

class stream_info : public interface_base {
public:
    class Impl : public impl_base {
    public:
        virtual int index() const = 0;
        virtual int id() const = 0;
        virtual vq_rational_t frame_rate() const = 0;
        virtual vq_ts_t first_dts() const = 0;
        virtual vq_rational_t time_base() const = 0;
        virtual vq_ts_t start_time() const = 0;
        virtual vq_ts_t duration() const = 0;
        virtual std::string name() const = 0;
        virtual std::int64_t frame_count() const = 0;
        virtual vq_rational_t sample_aspect_ratio() const = 0;
        virtual boost::shared_ptr<void> reserved_info() const = 0;
        virtual vq_rational_t average_frame_rate() const = 0;
        virtual decoder_info_ptr decoder_info() const = 0;
    };

    // Takes ownership of `impl`; a null `impl` throws errors::invalid_pointer.
    explicit stream_info(Impl* impl);
    ~stream_info() override;
    stream_info(const stream_info&) = delete;
    stream_info& operator=(const stream_info&) = delete;

    // The stream's index in the file.
    int index() const { return impl_->index(); }
    // The container's own identifier of the stream.
    int id() const { return impl_->id(); }
    // Real base frame rate.
    vq_rational_t frame_rate() const { return impl_->frame_rate(); }
    // Decoding time of the first packet; vq_nopts_value when unknown.
    vq_ts_t first_dts() const { return impl_->first_dts(); }
    // Unit, in seconds, of every time stamp and duration of the stream.
    vq_rational_t time_base() const { return impl_->time_base(); }
    vq_ts_t start_time() const { return impl_->start_time(); }
    // In time-base units; derived from the file's length when the stream
    // states none.
    vq_ts_t duration() const { return impl_->duration(); }
    // Always empty.
    std::string name() const { return impl_->name(); }
    // 0 when the container does not tell.
    std::int64_t frame_count() const { return impl_->frame_count(); }
    vq_rational_t sample_aspect_ratio() const { return impl_->sample_aspect_ratio(); }
    // Always empty.
    boost::shared_ptr<void> reserved_info() const { return impl_->reserved_info(); }
    vq_rational_t average_frame_rate() const { return impl_->average_frame_rate(); }
    // The codec description, of the audio or video kind its media type names.
    decoder_info_ptr decoder_info() const { return impl_->decoder_info(); }

private:
    Impl* impl_;
};

}  // namespace media
}  // namespace corvane
