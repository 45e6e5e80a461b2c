// The photo loader pool: opens photos for the storyboard in the background.
//
// A caller hands over a path, optional settings and a completion; a worker
// makes a gil_photo, loads it at the thumbnail size and calls the completion
// with the result, on that worker. The slideshow makes one pool and shares it
// with its slides.
//
// A job reads its file through a file_watch. A watcher thread of the pool
// gives up a job whose call into its file has waited for the answer bound
// (longer while its share answers other reads: file_watch::overdue), or
// whose whole read brings too little (a trickle): it reports the job
// failed, as not answering, and starts a worker in the held one's place
// while the pool holds few given-up calls on that share
// (image::shares::kHeldCap).
// The held worker leaves once its call returns, if ever, and reports
// nothing then. The share is looked at: one that does not answer within the
// bound is silent, and until it answers again later jobs of its files are
// refused as not answering at once, without a call into them, so the
// workers a silent share holds are bounded by the shares, not by their
// files. A share that answers its look keeps its files open to the jobs.
//
// Settings (the pool's, overridden per job by the job's own):
//   "hardware-concurrency"       workers, read once at construction; default
//                                one per online processor, 0 means 1
//   "thumbnail-max-side-length"  longer side of the loaded photo; default 180
//   "correct-orientation"        "1" applies the EXIF orientation (default),
//                                "0" opens photos as stored
#pragma once

#include "corvane/controller.h"
#include "corvane/image/file_watch.h"
#include "corvane/image/photo_refusal.h"
#include "corvane/media_settings.h"
#include "corvane/types.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace corvane {
namespace media {
namespace slideshow2 {

class photo;

class photo_manager : private interface_base {
public:
    enum OpenResult { opened = 0, failed = 1 };
    // On `failed` the photo is empty.
    typedef boost::function<void(OpenResult, boost::shared_ptr<photo>)> completion;
    // The same, told also why a file was refused: the reason its read
    // attached, none when the photo opened, the job was stopped or nobody
    // attached one.
    typedef boost::function<void(OpenResult, boost::shared_ptr<photo>, image::photo_refusal)>
        explained_completion;

    // Starts the workers. Throws boost::bad_lexical_cast for a
    // "hardware-concurrency" that is not a number, and the thread library's
    // errors when a worker cannot be started.
    static boost::shared_ptr<photo_manager> create(const media_settings_ptr& settings);

    photo_manager();
    explicit photo_manager(const media_settings_ptr& settings);
    // Stops the workers after their current jobs and joins them; jobs still
    // queued or running are dropped: their completions never run (those
    // under way finish first) and are let go of before this returns. Running jobs read nothing more
    // of their files, and a worker held in a call into its file is left to end on its own instead
    // of being joined. Destroying the pool from one of its own completions is allowed: that thread
    // is left to finish instead of being joined.
    ~photo_manager() override;
    photo_manager(const photo_manager&) = delete;
    photo_manager& operator=(const photo_manager&) = delete;

    // Queue a job and return at once; the completion runs once, later, on a
    // worker: `opened` with the photo, or `failed` for a stopped controller,
    // a bad setting, a file that cannot be read, or a completion that threw
    // on `opened` (it is then called again with `failed`). A job given up
    // because its file stopped answering reports `failed` (refusal
    // not_answering) on the pool's watcher thread. A completion that throws
    // on `failed` is logged. Any thread may call these.
    //
    // The returned controller cancels the job: stopped before the job starts,
    // no file is read; stopped while it reads, the photo is dropped.
    ControllerPtr open(const std::string& path, const media_settings_ptr& settings,
                       const completion& done);
    ControllerPtr open(const std::string& path, const completion& done);
    void open_detached(const std::string& path, const media_settings_ptr& settings,
                       const completion& done);
    void open_detached(const std::string& path, const completion& done);
    // As open, with the refusal told to `done`.
    ControllerPtr open_explained(const std::string& path, const media_settings_ptr& settings,
                                 const explained_completion& done);

    // Jobs queued or running that have not reported yet.
    std::uint64_t pending() const;
    // Running jobs whose call into their file has not answered yet and that
    // were not given up.
    std::uint64_t waiting() const;

    // How long a call into a photo's file may wait for an answer before its
    // job is given up, and how long the reads may wait in all before their
    // rate counts (file_watch::overdue): 10 s unless set, at least 1 ms. Any
    // thread.
    void set_answer_ms(std::int64_t ms);
    // The clock those waits are measured on, for the jobs that start
    // afterwards; steady milliseconds unless set (empty restores them).
    void set_answer_clock(const image::file_watch::clock& clock);

private:
    struct impl;
    boost::shared_ptr<impl> impl_;
};

typedef boost::shared_ptr<photo_manager> photo_manager_ptr;

}  // namespace slideshow2
}  // namespace media
}  // namespace corvane
