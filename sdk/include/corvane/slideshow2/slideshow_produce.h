// The slideshow renderer: a slideshow into a video file.
//
// slideshow_produce_creator builds a producer for a slideshow, an output path
// and settings naming an output preset ("produce-preset"; "default" when
// absent). The constructor prepares the pipeline (preset, encoders, picture
// converter, muxer) and never throws a set-up failure: it keeps it as a
// Result that start() reports. Nothing on the caller's thread touches the
// output folder: the render thread creates the file, and a failure to create
// it is reported as a set-up failure. start() renders on a thread of
// its own, which calls the progress callback with previews while it runs and
// the result callback once at the end, after the file is complete (or, for
// any result but result_ok, after the partial file has been removed).
//
// The video is written under a hidden name of its own in the output folder
// (partial_output_path) and takes the output path only once it is whole:
// its trailer written, the file closed and flushed to the disk. The output
// path is never written over: a file that took that name meanwhile fails the
// render. A render that fails or is cancelled removes its partial file; one
// whose process ends first leaves it, for the application to remove later
// (is_partial_output_name).
//
// Threads: start, pause, resume and cancel come from one caller thread (the
// application's GUI thread); both callbacks run on the render thread, or the
// result callback on the music watch's thread (below). Neither cancel nor
// the producer's release waits for the render thread, which may be held for
// long in a read of a file that does not answer: releasing the producer
// cancels the render, and the thread ends on its own later, removes the
// partial file and calls the result callback (once for every started render,
// also after the release). What the callbacks use must outlive that call.
// No progress call comes after the result. The thread holds the slideshow
// and the source until it ends.
//
// The render thread reads the music itself. A render of a slideshow watches
// the calls into the music's file from a thread of its own: once one has
// waited the slideshow's answer bound (slideshow::answer_ms; its share or
// drive stopped answering), the render ends from there without waiting for
// the call: the partial file is removed and result_music_not_answering told
// (result_cancelled after a cancel). The held render thread, once its call
// returns, stops without naming the video, removing anything or telling a
// second result.
//
// A render of a slideshow first waits for the slideshow's source to be let
// go by its other reader (the preview, an earlier render still ending; see
// slideshow::source_use), and gives it back before its result; cancel ends
// that wait.
#pragma once

#include "corvane/errors.h"
#include "corvane/media/media_source.h"
#include "corvane/media_settings.h"
#include "corvane/types.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <string>

namespace corvane {
namespace media {

class video_data;
typedef boost::shared_ptr<video_data> video_data_ptr;

namespace slideshow2 {

class slideshow;
typedef boost::shared_ptr<slideshow> slideshow_ptr;

// A render ended by cancel().
class error_cancel : public virtual errors::vq_error {
public:
    error_cancel() : errors::vq_error("cancel") {}
};

// A photo of the slideshow failed to read during the render.
class error_unread_photos : public virtual errors::vq_error {
public:
    error_unread_photos() : errors::vq_error("unread photos") {}
};

// A preset name that is not in the preset table.
class error_invalid_preset : public virtual errors::vq_error {
public:
    error_invalid_preset() : errors::vq_error("invalid preset") {}
};

// Writes every key the slideshow, the two encoders and the muxer need for the
// named output preset into `settings` (replacing values already held) and
// returns `settings`. Names are compared exactly. Throws error_invalid_preset,
// before anything is written, for an unknown name, and errors::invalid_pointer
// for null settings.
media_settings_ptr apply_preset(const std::string& name, const media_settings_ptr& settings);

class slideshow_produce : private interface_base {
public:
    enum Result {
        result_ok = 0,
        result_cancelled = 1,
        result_invalid_preset = 2,
        result_audio_encoder_error = 3,
        result_video_encoder_error = 4,
        result_create_file_error = 5,
        result_muxer_error = 6,
        result_other_error = 7,
        // The output's disk (or the user's quota on it) is full.
        result_disk_full = 8,
        // A photo of the slideshow could not be read while frames were
        // made, or its file stopped answering; the slideshow's
        // take_unread_photos or take_not_answering_photos names it.
        result_unread_photos = 9,
        // A call into the music's file waited the answer bound: its share or
        // drive stopped answering.
        result_music_not_answering = 10,
    };

    // Percent done (0 to 100) and the latest preview picture (may be empty).
    typedef boost::function<void(double, media::video_data_ptr)> OnProgress;
    typedef boost::function<void(Result)> OnResult;

    class Impl : private impl_base {
    public:
        virtual void start(OnProgress on_progress, OnResult on_result) = 0;
        virtual void pause() = 0;
        virtual void resume() = 0;
        virtual void cancel() = 0;
        // The file the render writes until it is whole.
        virtual std::string partial_path() const { return std::string(); }
    };

    // Takes ownership of `impl`.
    explicit slideshow_produce(Impl* impl) : impl_(impl) {}
    ~slideshow_produce() override { delete impl_; }
    slideshow_produce(const slideshow_produce&) = delete;
    slideshow_produce& operator=(const slideshow_produce&) = delete;

    // Starts the render thread and returns at once; either callback may be
    // empty. Called once. Throws boost::thread_resource_error when the thread
    // cannot be created.
    void start(const OnProgress& on_progress, const OnResult& on_result) {
        impl_->start(on_progress, on_result);
    }
    // The render stops at the start of its next pass until resume().
    void pause() { impl_->pause(); }
    void resume() { impl_->resume(); }
    // Asks the render to end with result_cancelled and returns at once. The
    // thread notices it within about 100 ms plus one pass, or once a held
    // read returns; the render then ends as cancelled unless it completed.
    void cancel() { impl_->cancel(); }
    // The hidden file in the output folder that the render writes until
    // the video is whole; empty when there is none.
    std::string partial_path() const { return impl_->partial_path(); }

private:
    Impl* impl_;
};

typedef boost::shared_ptr<slideshow_produce> slideshow_produce_ptr;

// The renderer over an audio-video source. `slideshow` (may be empty) only has
// its source's use taken and its read-ahead switched on for the render, and
// both given back after it; `source` is what is rendered. Set-up failures are
// kept, never thrown.
class slideshow_produce_simple : public slideshow_produce {
public:
    slideshow_produce_simple(const media::av_source_ptr& source, const slideshow_ptr& slideshow,
                             const std::string& path, const media_settings_ptr& settings);
};

// A new name for the file a render writes before it becomes `path`: beside
// it, "." + its file name + "." + 16 hex digits + ".partial", the file name
// cut in its middle where the whole would be longer than a file name may be.
std::string partial_output_path(const std::string& path);
// Whether `file_name` (without its folder) has the form of a partial
// output's name.
bool is_partial_output_name(const std::string& file_name);

// A renderer for `slideshow` (its own audio-video source) writing `path`
// (UTF-8) with the preset named by "produce-preset" in `settings`. The
// caller's settings object is not changed. An empty slideshow gives a producer
// whose start() reports result_other_error.
slideshow_produce_ptr slideshow_produce_creator(const slideshow_ptr& slideshow,
                                                const std::string& path,
                                                const media_settings_ptr& settings);

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
