// Music tracks: pull sources of timed sample blocks that can be sought.
//
// The slideshow engine reads its music through a chain of tracks: a fade-out
// track over a proxy over the chosen track, which is a file track (a music
// file decoded and converted to one format, looped or not) or an endless
// silent track when no music is chosen. Music files are opened off the GUI
// thread with open_audio_track_async.
//
// Times and lengths are milliseconds in a double; the largest double marks an
// endless track, and any length at or above half of it counts as endless.
// Blocks are media_data_timed of audio_data; an empty pointer from read()
// means the track has nothing more to give.
//
// Tracks hold no lock: one thread at a time uses a track (a track may move
// between threads between calls). Errors of the layers below a track (the
// splitter, the decoders, the converters and filters) pass through unchanged.
//
// A file track marks every call it makes into its file on a watch (see
// image::file_watch) that any thread may ask through the chain, so that a
// reader held by a share which stopped answering is seen from outside.
#pragma once

#include "corvane/blocking_queue.h"
#include "corvane/errors.h"
#include "corvane/image/file_watch.h"
#include "corvane/media/media_source.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace media {

class audio_format;
class audio_buffer;
class audio_data;
class audio_decoder;
class decoder_info;
class media_packet;
class media_splitter;
class audio_filter_envelope;
typedef boost::shared_ptr<audio_format> audio_format_ptr;

class audio_track;
typedef boost::shared_ptr<audio_track> audio_track_ptr;

class audio_track {
public:
    // Length in ms; the largest double for an endless track.
    virtual double duration() = 0;
    // Current position in ms.
    virtual double position() = 0;
    // Moves on by `delta` ms; returns the new position.
    virtual double skip(double delta) = 0;
    // Moves to `time` ms; returns the new position.
    virtual double seek(double time) = 0;
    // The next block of at most `max` ms, or empty when nothing is left.
    virtual audio_data_timed_ptr read(double max) = 0;
    // The format of the blocks read.
    virtual audio_format_ptr format() = 0;
    // The watch of the calls the track makes into its file; null for a track
    // that reads no file. Any thread may ask, also while another reads.
    virtual std::shared_ptr<image::file_watch> watch() { return nullptr; }
    virtual ~audio_track() = default;
};

// The first audio stream of a media file, decoded and converted to a target
// format. Demultiplexing, decoding and conversion happen inside read() on the
// caller's thread; nothing is read ahead beyond what one read needs. The
// file is closed only by the destructor, so no read, seek or skip waits for
// a close that a share which stopped answering holds. The open and every
// read, seek and size question the demultiplexer asks of the file are calls
// on watch().
class audio_track_file : public audio_track {
public:
    // "audio_track_file error" or "audio_track_file error: <detail>"; the
    // details used are "no audio" and "media_splitter fail".
    class error : public virtual errors::error {
    public:
        error() : errors::vq_error("audio_track_file error") {}
        explicit error(const std::string& detail)
            : errors::vq_error("audio_track_file error: " + detail) {}
    };

    // Sample rates a track accepts, for the file's stream and the target:
    // from the lowest that audio files use (4 kHz) to the highest an audio
    // format carries.
    static constexpr int min_sample_rate = 4000;
    static constexpr int max_sample_rate = 768000;
    // The most bytes of samples one second of a stream or target may take:
    // 8 channels of 32-bit samples at 192 kHz.
    static constexpr std::int64_t max_bytes_per_second = 192000LL * 8 * 4;
    // A looping file whose whole pass decodes to at most this many bytes
    // plays from memory after its first pass instead of rewinding the file.
    static constexpr std::size_t max_memory_pass_bytes = 1 << 20;

    // Why a stream of `rate` Hz with `channels` channels of `sample_bytes`
    // bytes each (0 when not yet known) is no music a track plays: "unsupported
    // sample rate <n> Hz" outside [min_sample_rate, max_sample_rate],
    // "unsupported audio of <c> channels of <b>-byte samples at <n> Hz" past
    // max_bytes_per_second (without " of <b>-byte samples" while the size is
    // not known, counted as 1 byte); the empty text for a stream it plays.
    static std::string refusal(int rate, int channels, int sample_bytes);

    // Opens `path` (UTF-8). `target` (copied, may be null) is the format of
    // every block read; without one the stream's own format is kept. With
    // `loop` the file restarts at its end, and the track ends only when a
    // whole pass over the file gives no samples. The watch tells time by
    // `clock` (the steady clock when empty).
    // Throws error("no audio") for a file without an audio stream,
    // error(refusal(...)) for a stream or target that refusal() names (with
    // the path as boost::errinfo_file_name) and error("media_splitter
    // fail") when the splitter raises its own error while the file is
    // examined; a file that does not open throws errors::failure "could't
    // open file" (call "open", its errno), and the splitter's open failure
    // (errors::failure), the decoder layer's and the converter's errors pass
    // unchanged.
    audio_track_file(const std::string& path, const audio_format* target, bool loop,
                     const image::file_watch::clock& clock = image::file_watch::clock());
    ~audio_track_file() override;
    audio_track_file(const audio_track_file&) = delete;
    audio_track_file& operator=(const audio_track_file&) = delete;

    // A new shared track; errors as for the constructor.
    static audio_track_ptr create(
        const char* path, const audio_format* target, bool loop,
        const image::file_watch::clock& clock = image::file_watch::clock());

    double duration() override;
    double position() override;
    // read() of `delta` ms, the block dropped.
    double skip(double delta) override;
    // Clamped to [0, duration] for a non-looping track; a looping track keeps
    // the time (at least 0) as its position and folds it into the file. A
    // seek to the start while the file has not been read past it since the
    // open (or the last seek there) makes no call into the file.
    double seek(double time) override;
    audio_data_timed_ptr read(double max) override;
    audio_format_ptr format() override;
    std::shared_ptr<image::file_watch> watch() override { return watch_; }

    // Internal (the packet queue's owner hook): demultiplexes one packet,
    // queueing it when it belongs to the chosen stream, rewinding a looping
    // file at its end. Answers whether input remains.
    bool read_next_packet();

private:
    // Set first: the open of the file is a call on it.
    std::shared_ptr<image::file_watch> watch_;
    boost::shared_ptr<media_splitter> splitter_;
    boost::shared_ptr<decoder_info> decoder_info_;
    audio_format_ptr target_format_;
    boost::shared_ptr<audio_decoder> decoder_;
    boost::shared_ptr<audio_buffer> converter_;
    std::int32_t stream_index_ = -1;
    blocking_queue<media_packet> packets_;
    double position_ = 0;
    double duration_ = 0;
    bool end_of_input_ = false;
    // The splitter hands out the file's first packet next: no packet was
    // read since the open or since a seek to the start.
    bool at_start_ = true;
    bool loop_;
    // Set by an automatic rewind, cleared by a seek: the pass since then
    // started at the beginning of the file.
    bool rewound_ = false;
    // Samples came out of the decoder since the last rewind or seek.
    bool pass_gave_audio_ = false;
    // The converter's tail has been pushed out after the end of input.
    bool drained_ = false;

    // Keeps a decoded block of the pass being recorded, or gives the pass up
    // when it grows past max_memory_pass_bytes.
    void record(const audio_data& samples);
    // Pushes the next frames of the pass held in memory to the converter.
    void feed_from_memory();
    void forget_pass();
    // The decoder's output format, which every decoded block has.
    audio_format_ptr source_format_;
    // The decoded pass from the start of the file, one plane per channel for
    // planar samples (else one), while it is recorded or once it plays.
    std::vector<std::vector<std::uint8_t>> pass_;
    std::size_t pass_bytes_ = 0;
    std::uint64_t pass_frames_ = 0;
    // The pass since the last rewind (or the open) is being recorded.
    bool recording_ = false;
    // A pass was too large to hold: none is recorded again.
    bool pass_too_large_ = false;
    // The track plays the held pass; next frame of it to give.
    bool from_memory_ = false;
    std::uint64_t memory_at_ = 0;
};

// Silence of a fixed length, in the track's format.
class audio_track_empty : public audio_track {
public:
    // A null `format` means 44100 Hz, signed 16-bit interleaved, 2 channels,
    // front left and right. Without `duration` the track is endless.
    static audio_track_ptr create(const audio_format_ptr& format);
    static audio_track_ptr create(const audio_format_ptr& format, double duration);

    audio_track_empty(const audio_format_ptr& format, double duration);

    double duration() override { return duration_; }
    double position() override { return position_; }
    // Neither skip nor seek clamps.
    double skip(double delta) override { return position_ += delta; }
    double seek(double time) override { return position_ = time; }
    // At most `max` ms and never past the duration; empty when that is no
    // time at all.
    audio_data_timed_ptr read(double max) override;
    audio_format_ptr format() override { return format_; }

private:
    audio_format_ptr format_;
    double position_ = 0;
    double duration_;
};

// Lowers the level of an inner track linearly from 1 to 0 over a stretch of
// its timeline and ends the track where that stretch ends. The inner track is
// not owned and must outlive this one. Until set_fade_out is called every
// read() is empty.
class audio_track_fade_out : public audio_track {
public:
    explicit audio_track_fade_out(audio_track* inner);
    ~audio_track_fade_out() override;
    audio_track_fade_out(const audio_track_fade_out&) = delete;
    audio_track_fade_out& operator=(const audio_track_fade_out&) = delete;

    // The fade runs from `start` to `start + length` ms of the inner track's
    // timeline. `level` is kept but not used: the ramp always ends at 0.
    // Takes a lock of its own, never held across a read of the inner track:
    // it may come from any thread while another reads.
    void set_fade_out(double start, double length, double level);

    double duration() override;
    double position() override;
    double skip(double delta) override;
    double seek(double time) override;
    // The inner block unchanged before the fade, enveloped within it, empty
    // from its end on. Errors of the inner track and of the envelope filter
    // pass through.
    audio_data_timed_ptr read(double max) override;
    audio_format_ptr format() override;
    // The inner track's.
    std::shared_ptr<image::file_watch> watch() override;

private:
    struct fade {
        double start = 0;
        double length = 0;
        double level = 0;
        boost::shared_ptr<audio_filter_envelope> filter;
    };

    audio_track* inner_;
    boost::mutex fade_mutex_;
    // start, length and level are guarded by fade_mutex_; the filter is
    // the reading thread's.
    fade fade_;
};

// Serves a replaceable inner track, so the tracks in front of it stay in
// place when the music changes. The duration function, called with false for
// the length of an endless inner track and with true for the length to use in
// any case, overrides the inner length when it answers above 0.
class audio_track_proxy : public audio_track {
public:
    typedef boost::function<double(bool)> duration_function;

    audio_track_proxy(const audio_track_ptr& inner, const duration_function& duration);
    explicit audio_track_proxy(const duration_function& duration);

    // Replaces both; the previous track and function are released (by the
    // last holder: a read on another thread keeps its track until it ends).
    // The proxy's lock guards only the two and is never held across a call
    // to the inner track, so duration() answers while another thread reads.
    void set_track(const audio_track_ptr& inner, const duration_function& duration);

    double duration() override;
    // Without an inner track: 0 from position, skip and seek, empty pointers
    // from read and format.
    double position() override;
    double skip(double delta) override;
    double seek(double time) override;
    audio_data_timed_ptr read(double max) override;
    audio_format_ptr format() override;
    // The inner track's; null without one.
    std::shared_ptr<image::file_watch> watch() override;

private:
    audio_track_ptr inner() const;

    mutable boost::mutex mutex_;
    // Guarded by mutex_.
    audio_track_ptr inner_;
    duration_function duration_;
};

// Tells the completions of open_audio_track_async apart: every call gets a
// larger tag than all calls before it in this process (the first is 1).
typedef std::uint64_t audio_track_request_t;

typedef boost::function<void(audio_track_ptr)> audio_track_completion;
typedef boost::function<void(audio_track_ptr, audio_track_request_t)> audio_track_tagged_completion;

// Opens an audio_track_file (path, target, loop) on a new detached thread and
// hands the result to `completion` on that thread: the track, or an empty
// pointer when opening failed for any reason (the error itself is dropped).
// `completion` may be empty (the track is then released at once) and must not
// throw; if it does, the exception is logged and dropped. `target` is copied
// before the call returns, so it need not outlive the call.
//
// Returns the request's tag as soon as the thread is started; throws
// boost::thread_resource_error when it cannot be started (no job runs then).
// Calls neither wait for nor cancel each other: when two files are opened
// quickly both completions come, in the order the jobs finish. The tagged
// form hands the tag to the completion; a completion whose tag is below the
// latest tag the caller has been given belongs to a superseded request.
audio_track_request_t open_audio_track_async(const char* path, const audio_format* target,
                                             bool loop, const audio_track_completion& completion);
audio_track_request_t open_audio_track_async_tagged(
    const char* path, const audio_format* target, bool loop,
    const audio_track_tagged_completion& completion);

}  // namespace media
}  // namespace corvane
