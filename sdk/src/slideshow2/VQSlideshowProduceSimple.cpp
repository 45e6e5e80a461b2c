// The slideshow renderer: set-up, render loop and control.
//
// The constructor builds the pipeline the render thread later drives:
// source → picture converter → video encoder → muxer stream 0, and source
// audio → audio encoder → muxer stream 1. Each pass of the loop encodes one
// picture, then brings the audio up to the video's position, so the muxer
// receives both streams interleaved in small steps. The render thread reads
// and converts; the video encoder and the music's encoder run on threads of
// their own behind a small ring of converted pictures, and every pass is
// written in order, so the file is byte for byte the one the stages make in
// turn on the render thread (the setting "encode-in-turn" asks for that).
//
// The mutex guards only the pause flag and is never held across reading,
// encoding, writing or a callback.
//
// The render's state is shared by the producer and the render thread: the
// thread, which may be held for long in a read of a file that does not
// answer, is never joined. cancel() and the producer's release only ask it
// to stop; it ends on its own, removes its partial file and lets go of the
// state last. Before it seeks the slideshow's source it waits for the
// source's other reader to let it go (see source_use_gate.h).
//
// The music is read on the render thread itself, so a thread of its own
// watches the music's file calls beside it: one that waited the slideshow's
// answer bound ends the render from there. Whichever thread claims the end
// first tells it; the other one neither names nor removes the file, nor
// tells anything, and a render thread the watch ended stops at its next
// pass once its call returns.
//
// The muxer writes a hidden partial file beside the output path, created by
// the render thread (the output folder may be on a share that does not
// answer, and the caller is the GUI thread); once its
// trailer is written and the file closed, the file is flushed to the disk
// and only then takes the output's name, which it never writes over.
#include "corvane/slideshow2/slideshow_produce.h"

#include "VQEncodeStages.h"
#include "VQSettingsText.h"
#include "corvane/image/file_watch.h"
#include "corvane/log.h"
#include "corvane/media/audio_format.h"
#include "corvane/media/encoder.h"
#include "corvane/media/media_muxer.h"
#include "corvane/media/picture_convert.h"
#include "corvane/media/video_data.h"
#include "corvane/slideshow2/slideshow.h"

#include <boost/chrono/duration.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/errinfo_errno.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/smart_ptr/make_shared.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace corvane {
namespace media {
namespace slideshow2 {

namespace {

// Previews come at least this often in media time ...
const double preview_media_interval_ms = 500;
// ... or in processor time, in seconds.
const double preview_clock_interval_s = 0.5;
const vq_pixel_format_t yuv420p = 0;
const int swscale_bilinear = 2;
// Converted pictures in flight between the render thread and the video
// encoder: one being encoded, one waiting, one being converted.
const std::size_t hand_off_ring = 3;

std::string settings_text(const media_settings& settings) {
    std::ostringstream out;
    settings.print(out);
    return out.str();
}

// A render allocates and frees frame-sized blocks on many threads. With
// glibc's sliding thresholds such blocks soon come from per-thread heaps,
// whose free tops stay resident (malloc_trim does not reach them); fixed
// thresholds keep blocks of 1 MiB and more mapped on their own, returned as
// soon as they are freed, and let the heaps shrink. Set once per process.
void fix_heap_thresholds() {
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 128 << 10);
    });
#endif
}

// How long a file name may be, in bytes.
const std::size_t name_max = 255;
const char partial_suffix[] = ".partial";
const std::size_t partial_digits = 16;

// Whether byte `at` of `text` continues a UTF-8 sequence.
bool continues(const std::string& text, std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// The file has reached the disk; false when it could not be told so.
bool flush_to_disk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    return flushed;
}

// `from` takes the name `to` unless something holds that name already:
// 0, or the errno of the failure (EEXIST when the name is taken).
int rename_without_replacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // A file system without that kind of rename: a second link, which fails
    // on a name taken, and the partial name let go.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return errno;
    // Without hard links either: a look just before the rename.
    struct stat info;
    if (::lstat(to.c_str(), &info) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::string partial_output_path(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t room = name_max - 2 - partial_digits - (sizeof partial_suffix - 1);
    if (name.size() > room) {
        std::size_t head = room / 2;
        while (head > 0 && continues(name, head)) --head;
        std::size_t tail = name.size() - (room - head);
        while (continues(name, tail)) ++tail;
        name = name.substr(0, head) + name.substr(tail);
    }
    static std::mutex mutex;
    static std::mt19937_64 random{std::random_device{}()};
    std::uint64_t number;
    {
        std::lock_guard<std::mutex> lock(mutex);
        number = random();
    }
    std::ostringstream text;
    text << folder << '.' << name << '.' << std::hex << std::setw(partial_digits)
         << std::setfill('0') << number << partial_suffix;
    return text.str();
}

bool is_partial_output_name(const std::string& file_name) {
    const std::size_t suffix = sizeof partial_suffix - 1;
    // ".", at least one byte of a name, ".", the digits and the suffix.
    if (file_name.size() < 3 + partial_digits + suffix || file_name.size() > name_max ||
        file_name[0] != '.' || file_name.find('/') != std::string::npos ||
        file_name.compare(file_name.size() - suffix, suffix, partial_suffix) != 0)
        return false;
    const std::size_t digits = file_name.size() - suffix - partial_digits;
    if (file_name[digits - 1] != '.') return false;
    for (std::size_t i = digits; i < digits + partial_digits; ++i) {
        const char c = file_name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

class slideshow_produce_simple_impl
    : public boost::enable_shared_from_this<slideshow_produce_simple_impl> {
public:
    slideshow_produce_simple_impl(const av_source_ptr& source, const slideshow_ptr& slideshow,
                                  const std::string& path, const media_settings_ptr& settings);
    ~slideshow_produce_simple_impl();
    slideshow_produce_simple_impl(const slideshow_produce_simple_impl&) = delete;
    slideshow_produce_simple_impl& operator=(const slideshow_produce_simple_impl&) = delete;

    void start(slideshow_produce::OnProgress on_progress, slideshow_produce::OnResult on_result);
    void pause();
    void resume();
    void cancel();
    const std::string& partial_path() const { return partial_path_; }

private:
    void setup(const media_settings_ptr& settings);
    void tune_slideshow(const media_settings_ptr& settings);
    void create_video_encoder(const media_settings_ptr& settings);
    void create_picture_convert();
    void create_audio_encoder(const media_settings_ptr& settings);
    void create_media_muxer(const media_settings_ptr& settings);
    // Creates the partial file and writes its header, on the render thread:
    // the output folder may be on a share that does not answer. A failure
    // becomes the set-up result.
    void open_output();

    void check_stop();
    void produce_thread(slideshow_produce::OnProgress on_progress,
                        slideshow_produce::OnResult on_result);
    void produce_impl_no_errors(const slideshow_produce::OnProgress& on_progress);
    // Starts watch_music on a thread of its own; a render without it goes
    // on unwatched.
    void start_music_watch(const slideshow_produce::OnResult& on_result);
    // Until the end is claimed: ends the render once a call into the
    // music's file has waited the slideshow's answer bound.
    void watch_music(const slideshow_produce::OnResult& on_result);
    // True for the first caller only: the render's end is the caller's to
    // tell. Wakes the music watch.
    bool claim_end();
    // The muxer closed and the partial file removed.
    void discard_output();
    void close_muxer();
    void remove_partial();
    // The whole file takes the output's name.
    void finish_output();
    // Throws when the slideshow no longer holds the slides the render
    // started with: a video of fewer or other slides is no success.
    void check_slides(const std::vector<slide_ptr>& started_with) const;
    // Frees what only the render used, before its result is told.
    void release_render_memory();

    av_source_ptr source_;
    slideshow_ptr slideshow_;
    std::string path_;
    // What the muxer writes until the file is whole.
    std::string partial_path_;
    audio_encoder_queue_ptr audio_encoder_;
    video_encoder_queue_ptr video_encoder_;
    media_muxer_ptr muxer_;
    // One per picture of the ring; one alone runs the stages in turn.
    std::vector<picture_convert_ptr> converters_;
    bool paused_ = false;
    boost::mutex mutex_;
    // Set by cancel(): ends the wait for the slideshow's source and the
    // render loop at its next pass; the render then ends as cancelled unless
    // it completed.
    std::atomic<bool> cancelled_{false};
    // Set once the music watch told the end: the render thread stops as at
    // a cancel and ends without a word.
    std::atomic<bool> given_up_{false};
    // Guards end_claimed_; held across each progress call too, so that none
    // comes after the result.
    std::mutex end_mutex_;
    std::condition_variable end_claimed_changed_;
    bool end_claimed_ = false;
    int setup_result_ = slideshow_produce::result_ok;
    // The muxer has created (or truncated) the output file.
    bool output_created_ = false;
    bool started_ = false;
};

namespace {

// A muxer failure is a full disk when the failing write said so.
int muxer_result(const media_muxer::error& e, int otherwise) {
    const int* number = boost::get_error_info<boost::errinfo_errno>(e);
    if (number && (*number == ENOSPC || *number == EDQUOT))
        return slideshow_produce::result_disk_full;
    return otherwise;
}

}  // namespace

slideshow_produce_simple_impl::slideshow_produce_simple_impl(const av_source_ptr& source,
                                                             const slideshow_ptr& slideshow,
                                                             const std::string& path,
                                                             const media_settings_ptr& settings)
    : source_(source),
      slideshow_(slideshow),
      path_(path),
      partial_path_(partial_output_path(path)) {
    try {
        setup(settings);
    } catch (const audio_encoder_queue::error&) {
        setup_result_ = slideshow_produce::result_audio_encoder_error;
    } catch (const video_encoder_queue::error&) {
        setup_result_ = slideshow_produce::result_video_encoder_error;
    } catch (const media_muxer::error_create_file& e) {
        output_created_ = false;
        setup_result_ = muxer_result(e, slideshow_produce::result_create_file_error);
    } catch (const media_muxer::error& e) {
        setup_result_ = muxer_result(e, slideshow_produce::result_muxer_error);
    } catch (const error_invalid_preset&) {
        setup_result_ = slideshow_produce::result_invalid_preset;
    } catch (...) {
        setup_result_ = slideshow_produce::result_other_error;
    }
}

slideshow_produce_simple_impl::~slideshow_produce_simple_impl() {
    // A started render ran to its end on its thread, which held this state;
    // the file of one never started was never whole.
    if (!started_) discard_output();
    // The source renders through the slideshow's core: let it go first.
    source_.reset();
}

void slideshow_produce_simple_impl::setup(const media_settings_ptr& settings) {
    if (!source_ || !source_->video_source() || !source_->audio_source()) {
        log_error.line("[slideshow_produce] invalid av_source");
        BOOST_THROW_EXCEPTION(errors::error());
    }

    const media_settings_ptr preset_settings = media_settings::copy(settings);
    std::string name = preset_settings->get("produce-preset");
    if (name.empty()) name = "default";
    apply_preset(name, preset_settings);

    tune_slideshow(preset_settings);
    create_video_encoder(preset_settings);
    converters_.resize(preset_settings->get_int("encode-in-turn", 0) ? 1 : hand_off_ring);
    create_picture_convert();
    create_audio_encoder(preset_settings);
    create_media_muxer(preset_settings);

    if (!video_encoder_ || !converters_.back() || !audio_encoder_ || !muxer_) {
        log_error.line("[slideshow_produce] unexpected");
        BOOST_THROW_EXCEPTION(errors::error());
    }
    log_info.line("[slideshow_produce] open video encoder...");
    video_encoder_->open();
    log_info.line("[slideshow_produce] open audio encoder...");
    audio_encoder_->open();
    log_info.line("[slideshow_produce] done.");
}

void slideshow_produce_simple_impl::open_output() {
    log_info.line("[slideshow_produce] open media muxer...");
    try {
        output_created_ = true;
        muxer_->open();
    } catch (const media_muxer::error_create_file& e) {
        output_created_ = false;
        setup_result_ = muxer_result(e, slideshow_produce::result_create_file_error);
    } catch (const media_muxer::error& e) {
        setup_result_ = muxer_result(e, slideshow_produce::result_muxer_error);
    } catch (...) {
        setup_result_ = slideshow_produce::result_other_error;
    }
}

void slideshow_produce_simple_impl::tune_slideshow(const media_settings_ptr& settings) {
    log_info.line("[slideshow_produce][tune_slideshow] ", settings_text(*settings));
    source_->apply_settings(settings);
}

void slideshow_produce_simple_impl::create_video_encoder(const media_settings_ptr& settings) {
    log_info.line("[slideshow_produce][create_video_encoder]");
    if (!source_) {
        log_error.line("[slideshow_produce][create_video_encoder] null av_source");
        BOOST_THROW_EXCEPTION(errors::unexpected());
    }
    media::video_source* video = source_->video_source();
    if (!video) {
        log_error.line("[slideshow_produce][create_video_encoder] null video");
        BOOST_THROW_EXCEPTION(errors::unexpected());
    }
    const video_format_ptr format = video->format();
    if (!format) {
        log_error.line("[slideshow_produce][create_video_encoder] null video_format");
        BOOST_THROW_EXCEPTION(errors::unexpected());
    }
    const media_settings_ptr encoder_settings = media_settings::copy(settings);
    encoder_settings->set("width", std::to_string(format->width()));
    encoder_settings->set("height", std::to_string(format->height()));
    encoder_settings->set("video-frame-rate", double_text(video->frame_rate()));
    video_encoder_ = video_encoder_queue::create("corvane/ffmpeg", encoder_settings);
}

void slideshow_produce_simple_impl::create_picture_convert() {
    log_info.line("[slideshow_produce][create_picture_convert]");
    if (!source_) {
        log_error.line("[slideshow_produce][create_picture_convert] null av_source");
        BOOST_THROW_EXCEPTION(errors::unexpected());
    }
    media::video_source* video = source_->video_source();
    if (!video) {
        log_error.line("[slideshow_produce][create_picture_convert] null video");
        BOOST_THROW_EXCEPTION(errors::unexpected());
    }
    const video_format_ptr format = video->format();
    if (!format) {
        log_error.line("[slideshow_produce][create_picture_convert] null video_format");
        BOOST_THROW_EXCEPTION(errors::unexpected());
    }
    const int width = format->width();
    const int height = format->height();
    for (picture_convert_ptr& converter : converters_)
        converter = boost::make_shared<swscale_picture_convert>(
            width, height, format->pixel_format(), width, height, yuv420p, swscale_bilinear);
}

void slideshow_produce_simple_impl::create_audio_encoder(const media_settings_ptr& settings) {
    log_info.line("[slideshow_produce][create_audio_encoder]");
    if (!source_) {
        log_error.line("[slideshow_produce][create_audio_encoder] null av_source");
        BOOST_THROW_EXCEPTION(errors::unexpected());
    }
    media::audio_source* audio = source_->audio_source();
    if (!audio) {
        log_error.line("[slideshow_produce][create_audio_encoder] null audio");
        BOOST_THROW_EXCEPTION(errors::unexpected());
    }
    const audio_format_ptr format = audio->format();
    if (!format) {
        log_error.line("[slideshow_produce][create_audio_encoder] null audio_format");
        BOOST_THROW_EXCEPTION(errors::unexpected());
    }
    audio_encoder_ =
        audio_encoder_queue::create("corvane/ffmpeg", format.get(), media_settings::copy(settings));
}

void slideshow_produce_simple_impl::create_media_muxer(const media_settings_ptr& settings) {
    log_info.line("[slideshow_produce][create_media_muxer]");
    std::vector<void*> contexts;
    contexts.push_back(video_encoder_ ? video_encoder_->codec_context() : nullptr);
    contexts.push_back(audio_encoder_ ? audio_encoder_->codec_context() : nullptr);
    // The format is named, never guessed from the partial file's name.
    muxer_ = media_muxer_creator::create(settings->get("media-format"), partial_path_, contexts);
}

void slideshow_produce_simple_impl::start(slideshow_produce::OnProgress on_progress,
                                          slideshow_produce::OnResult on_result) {
    // A second render thread would share the encoders and the file.
    if (started_) {
        log_error.line("[slideshow_produce] already started");
        return;
    }
    // Never joined: the thread holds the state it uses.
    boost::thread([self = shared_from_this(), on_progress = std::move(on_progress),
                   on_result = std::move(on_result)] {
        self->produce_thread(on_progress, on_result);
    }).detach();
    started_ = true;
}

void slideshow_produce_simple_impl::pause() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    paused_ = true;
}

void slideshow_produce_simple_impl::resume() {
    boost::lock_guard<boost::mutex> lock(mutex_);
    paused_ = false;
}

void slideshow_produce_simple_impl::cancel() {
    cancelled_ = true;
    if (slideshow_) slideshow_->source_use().wake();
}

void slideshow_produce_simple_impl::check_stop() {
    if (cancelled_ || given_up_) BOOST_THROW_EXCEPTION(error_cancel());
}

bool slideshow_produce_simple_impl::claim_end() {
    {
        std::lock_guard<std::mutex> lock(end_mutex_);
        if (end_claimed_) return false;
        end_claimed_ = true;
    }
    end_claimed_changed_.notify_all();
    return true;
}

void slideshow_produce_simple_impl::start_music_watch(
    const slideshow_produce::OnResult& on_result) {
    try {
        // Never joined, like the render thread; it ends soon after the end
        // is claimed.
        boost::thread([self = shared_from_this(), on_result] {
            self->watch_music(on_result);
        }).detach();
    } catch (const boost::thread_resource_error& e) {
        log_error.line("[slideshow_produce] the music goes unwatched: ", e.what());
    }
}

void slideshow_produce_simple_impl::watch_music(const slideshow_produce::OnResult& on_result) {
    pthread_setname_np(pthread_self(), "vq-render-music");
    const std::int64_t bound = std::max<std::int64_t>(slideshow_->answer_ms(), 1);
    // How often a watch without a call under way, or on a clock of its own,
    // is looked at.
    const std::int64_t look_ms = std::clamp<std::int64_t>(bound / 10, 10, 500);
    std::unique_lock<std::mutex> lock(end_mutex_);
    for (;;) {
        if (end_claimed_) return;
        lock.unlock();
        std::int64_t wait_ms = look_ms;
        bool held = false;
        // Asked each time: the music may change under the render.
        if (const std::shared_ptr<image::file_watch> watch = slideshow_->music_watch()) {
            const std::int64_t since = watch->waiting_since();
            if (since >= 0) {
                const std::int64_t waited = watch->now() - since;
                held = waited >= bound;
                wait_ms = std::min(wait_ms, bound - waited);
            }
        }
        lock.lock();
        if (held) break;
        end_claimed_changed_.wait_for(lock,
                                      std::chrono::milliseconds(std::max<std::int64_t>(wait_ms, 1)),
                                      [this] { return end_claimed_; });
    }
    if (end_claimed_) return;
    end_claimed_ = true;
    given_up_ = true;
    lock.unlock();
    log_error.line("[slideshow_produce] the music's file has not answered a call for ", bound,
                   " ms: the render ends without it");
    // A render still waiting for the source ends that wait.
    slideshow_->source_use().wake();
    // The held thread writes on into the file it has open, under no name.
    remove_partial();
    const int result = cancelled_ ? slideshow_produce::result_cancelled
                                  : slideshow_produce::result_music_not_answering;
    if (on_result) on_result(static_cast<slideshow_produce::Result>(result));
}

void slideshow_produce_simple_impl::produce_thread(slideshow_produce::OnProgress on_progress,
                                                   slideshow_produce::OnResult on_result) {
    pthread_setname_np(pthread_self(), "vq-render");
    int result = slideshow_produce::result_other_error;
    // Whether this render holds the slideshow's source.
    bool holds_source = false;
    // Whether this thread tells the render's end.
    bool tells = false;
    try {
        if (setup_result_ == slideshow_produce::result_ok && !cancelled_) open_output();
        // Once the file is made: the watch may have to remove it.
        if (slideshow_ && setup_result_ == slideshow_produce::result_ok)
            start_music_watch(on_result);
        if (setup_result_ != slideshow_produce::result_ok) {
            log_error.line("unexpected error");
            result = setup_result_;
        } else {
            try {
                if (slideshow_) {
                    // The preview's worker or an earlier render may still
                    // read the source; a cancel ends the wait, and so does
                    // the music watch (the other reader may be held by the
                    // music's file).
                    holds_source = slideshow_->source_use().acquire(
                        [this] { return cancelled_.load() || given_up_.load(); });
                    if (!holds_source) BOOST_THROW_EXCEPTION(error_cancel());
                    // What an earlier reader failed to read (a stopped render
                    // whose held read failed as it ended) is no concern of
                    // this render, which reads every photo again: its loads
                    // are its own, and a late failure of an earlier one
                    // counts against nobody.
                    slideshow_->release_pictures();
                    slideshow_->take_unread_photos();
                    slideshow_->take_not_answering_photos();
                    slideshow_->set_read_ahead(true);
                }
                produce_impl_no_errors(on_progress);
                // The file is complete only once its trailer is written; a
                // failure there is a muxer failure like any other.
                muxer_->close();
                // The video takes its name only while its end is still this
                // thread's to tell.
                tells = claim_end();
                if (!tells) BOOST_THROW_EXCEPTION(error_cancel());
                finish_output();
                result = slideshow_produce::result_ok;
            } catch (const audio_encoder_queue::error&) {
                result = slideshow_produce::result_audio_encoder_error;
                throw;
            } catch (const video_encoder_queue::error&) {
                result = slideshow_produce::result_video_encoder_error;
                throw;
            } catch (const media_muxer::error_create_file& e) {
                result = muxer_result(e, slideshow_produce::result_create_file_error);
                throw;
            } catch (const media_muxer::error& e) {
                result = muxer_result(e, slideshow_produce::result_muxer_error);
                throw;
            } catch (const error_invalid_preset&) {
                result = slideshow_produce::result_invalid_preset;
                throw;
            } catch (const error_cancel&) {
                result = slideshow_produce::result_cancelled;
                throw;
            } catch (const error_unread_photos&) {
                result = slideshow_produce::result_unread_photos;
                throw;
            }
        }
    } catch (const errors::vq_error& e) {
        log_error.line("error: ", e.what(), "\n", boost::diagnostic_information(e));
    } catch (const boost::exception& e) {
        log_error.line("error: ", boost::diagnostic_information(e));
    } catch (const std::exception& e) {
        log_error.line("error: ", e.what());
    } catch (...) {
        log_error.line("unexpected error");
    }

    // A failure that came after a cancel (a held read that ended in an
    // error) is no news to whoever cancelled.
    if (result != slideshow_produce::result_ok && cancelled_)
        result = slideshow_produce::result_cancelled;
    if (!tells) tells = claim_end();
    // The unfinished file goes first: the application may be ending. Once
    // the music watch told the end, the file is its own.
    if (result != slideshow_produce::result_ok) {
        close_muxer();
        if (tells) remove_partial();
    }
    if (holds_source) {
        try {
            slideshow_->set_read_ahead(false);
            // The pictures read at the output's size.
            slideshow_->release_pictures();
        } catch (const std::exception& e) {
            log_error.line("error: ", e.what());
        }
        slideshow_->source_use().release();
    }
    release_render_memory();
    if (tells && on_result) on_result(static_cast<slideshow_produce::Result>(result));
}

void slideshow_produce_simple_impl::release_render_memory() {
    // Only the render needed these: the encoders with their threads and
    // queued frames, the converters and the closed muxer.
    try {
        muxer_.reset();
        video_encoder_.reset();
        audio_encoder_.reset();
        converters_.clear();
    } catch (const std::exception& e) {
        log_error.line("[slideshow_produce] release after the render: ", e.what());
    }
#if defined(__GLIBC__)
    // The render's threads freed their blocks in heaps of their own, which
    // keep the free pages mapped; they go back to the system here.
    ::malloc_trim(0);
#endif
}

void slideshow_produce_simple_impl::produce_impl_no_errors(
    const slideshow_produce::OnProgress& on_progress) {
    log_info.line("[slideshow_produce] start produce");
    std::clock_t clock_mark = std::clock();
    std::vector<slide_ptr> slides;
    if (slideshow_) {
        const std::size_t count = slideshow_->slides_count();
        for (std::size_t i = 0; i < count; ++i) slides.push_back(slideshow_->get_slide(i));
    }
    source_->seek(0);
    media::video_source* video = source_->video_source();
    media::audio_source* audio = source_->audio_source();
    if (!video || !audio) BOOST_THROW_EXCEPTION(errors::unexpected());
    log_info.line("[slideshow_produce] video duration: ", video->duration());
    log_info.line("[slideshow_produce] audio duration: ", audio->duration());
    encode_stages stages(converters_, video_encoder_, audio_encoder_, muxer_);

    video_data_ptr preview;
    double last_preview_position = 0;
    bool first_picture = true;
    // How long the encoder waited for pictures: the first one is rendered
    // after the seek, later ones should already be waiting in the read-ahead.
    std::chrono::steady_clock::duration first_wait{}, later_wait{};

    for (;;) {
        // A cancelled render is abandoned where it stands: no further picture
        // is read and the encoders are not drained; the stages drop what
        // they still hold and the file is removed.
        {
            boost::unique_lock<boost::mutex> lock(mutex_);
            check_stop();
            bool paused = paused_;
            lock.unlock();
            while (paused) {
                boost::this_thread::sleep_for(boost::chrono::milliseconds(100));
                lock.lock();
                paused = paused_;
                check_stop();
                lock.unlock();
            }
        }

        if (slideshow_ && slideshow_->slides_count() != slides.size()) check_slides(slides);

        const auto asked = std::chrono::steady_clock::now();
        const video_data_timed_ptr picture = video->read();
        (first_picture ? first_wait : later_wait) += std::chrono::steady_clock::now() - asked;
        bool is_preview = false;
        video_data_timed_ptr converted;
        if (picture) {
            const double position = video->position();
            const double cpu_seconds = double(std::clock() - clock_mark) / CLOCKS_PER_SEC;
            is_preview = first_picture || position == 0 ||
                         position - last_preview_position >= preview_media_interval_ms ||
                         cpu_seconds >= preview_clock_interval_s;
            first_picture = false;
            if (is_preview) {
                // Every picture read from the slideshow is a copy of its own
                // that nothing writes to any more: the preview shares it.
                preview = picture->data;
                last_preview_position = position;
            }
            converted = stages.convert(picture);
        }
        const bool video_ended = !picture;
        // A photo that failed to read, or whose file stopped answering, drew
        // nothing: the render ends rather than show its seconds black.
        if (slideshow_ &&
            (slideshow_->has_unread_photos() || slideshow_->has_not_answering_photos())) {
            log_error.line("[slideshow_produce] a photo could not be read");
            BOOST_THROW_EXCEPTION(error_unread_photos());
        }

        // The audio block read here is encoded after the pass's picture.
        bool audio_step = false;
        bool audio_ended = false;
        audio_data_timed_ptr block;
        const double gap = video->position() - audio->position();
        if (gap >= 0) {
            block = audio->read(gap);
            audio_step = true;
            audio_ended = !block;
        } else if (video_ended) {
            // The audio is already past the video's end and can never be
            // asked for its own end: finish its stream here.
            audio_step = true;
            audio_ended = true;
        }
        stages.submit(converted, audio_step, block);

        if (is_preview || video_ended) {
            const double duration = video->duration();
            double percent = 100;
            if (duration > 0) {
                percent = video->position() * 100 / duration;
                if (percent > 100) percent = 100;
            }
            if (on_progress) {
                std::lock_guard<std::mutex> lock(end_mutex_);
                if (!end_claimed_) {
                    clock_mark = std::clock();
                    on_progress(percent, preview);
                }
            }
            if (video_ended && audio_ended) {
                check_slides(slides);
                stages.finish();
                using ms = std::chrono::duration<double, std::milli>;
                log_info.line("[slideshow_produce] waited for pictures: ", ms(first_wait).count(),
                              " ms for the first, ", ms(later_wait).count(),
                              " ms for the others; the video encoder waited ",
                              ms(stages.video_wait()).count(), " ms");
                return;
            }
        }
    }
}

void slideshow_produce_simple_impl::check_slides(const std::vector<slide_ptr>& started_with) const {
    if (!slideshow_) return;
    bool same = slideshow_->slides_count() == started_with.size();
    for (std::size_t i = 0; same && i < started_with.size(); ++i)
        same = slideshow_->get_slide(i) == started_with[i];
    if (same) return;
    log_error.line("[slideshow_produce] the slides changed under the render: ", started_with.size(),
                   " at its start, ", slideshow_->slides_count(), " now");
    BOOST_THROW_EXCEPTION(errors::invalid_operation("the slides changed under the render"));
}

void slideshow_produce_simple_impl::discard_output() {
    close_muxer();
    remove_partial();
}

void slideshow_produce_simple_impl::close_muxer() {
    if (!muxer_) return;
    try {
        muxer_->close();
    } catch (const std::exception& e) {
        log_warning.line("[slideshow_produce] close after failure: ", e.what());
    }
    muxer_.reset();
}

void slideshow_produce_simple_impl::remove_partial() {
    if (!output_created_) return;
    output_created_ = false;
    boost::system::error_code ec;
    const boost::filesystem::path path(partial_path_);
    // Only the partial file, and only while it is a file.
    if (!boost::filesystem::is_regular_file(boost::filesystem::symlink_status(path, ec))) return;
    boost::filesystem::remove(path, ec);
    if (ec) log_error.line("[slideshow_produce] cannot remove ", partial_path_, ": ", ec.message());
}

void slideshow_produce_simple_impl::finish_output() {
    if (!flush_to_disk(partial_path_)) {
        const int number = errno;
        log_error.line("[slideshow_produce] cannot flush ", partial_path_, ": ",
                       std::strerror(number));
        BOOST_THROW_EXCEPTION(media_muxer::error_write_trailer() << boost::errinfo_errno(number));
    }
    const int failure = rename_without_replacing(partial_path_, path_);
    if (failure != 0) {
        log_error.line("[slideshow_produce] cannot name the video ", path_, ": ",
                       std::strerror(failure));
        BOOST_THROW_EXCEPTION(media_muxer::error_create_file() << boost::errinfo_errno(failure));
    }
    output_created_ = false;
    // The new name reaches the disk with the folder.
    const std::size_t slash = path_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

namespace {

// The producer's side of a render: releasing it cancels a started render
// and never waits for its thread.
class slideshow_produce_simple_handle : public slideshow_produce::Impl {
public:
    explicit slideshow_produce_simple_handle(
        boost::shared_ptr<slideshow_produce_simple_impl> render)
        : render_(std::move(render)) {}
    // A started render's thread lets the state go when it ends; one never
    // started lets it go here.
    ~slideshow_produce_simple_handle() override { render_->cancel(); }

    void start(slideshow_produce::OnProgress on_progress,
               slideshow_produce::OnResult on_result) override {
        render_->start(std::move(on_progress), std::move(on_result));
    }
    void pause() override { render_->pause(); }
    void resume() override { render_->resume(); }
    void cancel() override { render_->cancel(); }
    std::string partial_path() const override { return render_->partial_path(); }

private:
    boost::shared_ptr<slideshow_produce_simple_impl> render_;
};

}  // namespace

slideshow_produce_simple::slideshow_produce_simple(const av_source_ptr& source,
                                                   const slideshow_ptr& slideshow,
                                                   const std::string& path,
                                                   const media_settings_ptr& settings)
    : slideshow_produce(new slideshow_produce_simple_handle(
          boost::make_shared<slideshow_produce_simple_impl>(source, slideshow, path, settings))) {}

slideshow_produce_ptr slideshow_produce_creator(const slideshow_ptr& slideshow,
                                                const std::string& path,
                                                const media_settings_ptr& settings) {
    log_info.line("[slideshow_produce_creator]");
    fix_heap_thresholds();
    const av_source_ptr source = slideshow ? slideshow->av_source() : av_source_ptr();
    return boost::make_shared<slideshow_produce_simple>(source, slideshow, path, settings);
}

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
