// One imported item (a photo or a video of a subscription): the element
// record it was parsed from, its row id, its download state, the thumbnail
// bytes while they are held in memory, and the paths of its files.
//
// The application reads photos through Photo. PhotoImpl has no lock: its id
// and state are set on the import's threads before the photo is handed on,
// and saveThumbnail / thumbnailData must not run on one photo from two
// threads at once. A photo holds its core and its subscription weakly.
#pragma once

#include "corvane/instagram/records.h"
#include "corvane/instagram2/picloom_core_fwd.h"
#include "corvane/instagram2/subscription.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

namespace instagram {

// Elements are equal when their ids up to the first "_" are equal.
bool operator==(const InstagramElementDescription& a, const InstagramElementDescription& b);
bool operator!=(const InstagramElementDescription& a, const InstagramElementDescription& b);
// Newer than: the later of two positive, different dates; otherwise the
// longer id key, then the greater one byte by byte.
bool operator>(const InstagramElementDescription& a, const InstagramElementDescription& b);
bool operator<=(const InstagramElementDescription& a, const InstagramElementDescription& b);
bool operator>=(const InstagramElementDescription& a, const InstagramElementDescription& b);
bool operator<(const InstagramElementDescription& a, const InstagramElementDescription& b);

}  // namespace instagram

namespace instagram2 {

using ByteVector = std::vector<unsigned char>;
using ByteVectorPtr = boost::shared_ptr<ByteVector>;

class Photo {
public:
    virtual ~Photo() = default;

    // Hands the thumbnail bytes over once: the held ones, else those read
    // from the thumbnail file (empty pointer when there is none). The photo
    // keeps nothing; the next call reads the file again.
    virtual void thumbnailData(ByteVectorPtr& data) = 0;
    virtual std::wstring filePath() const = 0;
    virtual std::wstring thumbnailPath() const = 0;
    virtual std::string webUrl() const = 0;
    virtual std::string title() const = 0;
    virtual std::wstring titleWide() const;
    virtual bool videoFlag() const = 0;
    virtual bool sidecarFlag() const = 0;
    virtual bool storyFlag() const = 0;
    virtual bool highlightFlag() const = 0;
    virtual bool taggedPostFlag() const = 0;
    virtual bool profilePictureFlag() const = 0;
    virtual const instagram::InstagramElementDescription& element() const = 0;
    // Seconds since 1970 UTC, 0 without a date.
    virtual std::int64_t createdTime() const = 0;
    virtual std::string ownerName() const = 0;
    virtual std::string locationId() const = 0;
    virtual std::string locationName() const = 0;
};

class PhotoImpl : public Photo, public boost::enable_shared_from_this<PhotoImpl> {
public:
    // Paths may be absolute or relative to the core's storage folder; they
    // are kept relative to it. `thumbnail` may be empty.
    static PhotoImplPtr create(const PicloomCorePtr& core, const SubscriptionImplPtr& subscription,
                               const instagram::InstagramElementDescription& element,
                               const ByteVectorPtr& thumbnail, const std::wstring& thumbnailPath,
                               const std::wstring& filePath);

    void thumbnailData(ByteVectorPtr& data) override;
    std::wstring filePath() const override { return filePathWide(); }
    std::wstring thumbnailPath() const override { return thumbnailPathWide(); }
    std::string webUrl() const override { return element_.post_url; }
    std::string title() const override { return element_.caption; }
    std::wstring titleWide() const override;
    bool videoFlag() const override { return element_.is_video.value_or(false); }
    bool sidecarFlag() const override { return element_.in_sidecar.value_or(false); }
    bool storyFlag() const override { return element_.is_story.value_or(false); }
    bool highlightFlag() const override { return element_.is_highlight.value_or(false); }
    bool taggedPostFlag() const override { return element_.is_tagged.value_or(false); }
    bool profilePictureFlag() const override { return element_.is_profile_pic.value_or(false); }
    const instagram::InstagramElementDescription& element() const override { return element_; }
    std::int64_t createdTime() const override { return element_.taken_at.value_or(0); }
    std::string ownerName() const override { return element_.owner_username; }
    std::string locationId() const override;
    std::string locationName() const override;

    const instagram::InstagramElementDescription& description() const { return element_; }
    std::int64_t id() const { return id_; }
    void setId(std::int64_t id) { id_ = id; }
    // True once the media file is downloaded.
    bool state() const { return state_ != 0; }
    void setState(bool stored) { state_ = stored ? 1 : 0; }
    // Runs in which the media host answered "not found" or "gone" for an
    // address the page gave in that run, and when the first of them was
    // (seconds since 1970). The media counts as gone, and is not asked for
    // again, only after kGoneAfter misses spread over kGoneSpanSeconds.
    static constexpr int kGoneAfter = 3;
    static constexpr std::int64_t kGoneSpanSeconds = 3 * 24 * 3600;
    int misses() const { return misses_; }
    std::int64_t firstMissTime() const { return firstMissTime_; }
    // Misses without the time of the first one count as none.
    void setMisses(int misses, std::int64_t firstMissTime);
    // One more miss at `now`; true when the media is gone with it. A `now`
    // before the first miss starts the span again.
    bool recordMiss(std::int64_t now);
    void clearMisses() { setMisses(0, 0); }
    bool gone() const { return !state() && misses_ >= kGoneAfter; }
    // The stored state column: 0 downloaded, otherwise 1 + the misses.
    int stateColumn() const { return state() ? 0 : 1 + misses_; }
    // Takes the address the page gives now (the video's for a video); false
    // when it was the stored one already or is empty. Not while the photo's
    // download runs.
    bool setMediaUrl(const std::string& url);
    SubscriptionImplPtr subscription() const { return subscription_.lock(); }
    // The id the service gives this very photo, before any "_": for the
    // photo of a multi-photo post stored under its post's id the child's
    // own id (kept with the row), else the id it is stored under.
    std::string ownId() const;
    // The child's own id kept with the row: "" when the photo is stored
    // under its own id, or under its post's id by an older program.
    const std::string& storedOwnId() const { return ownId_; }
    void setOwnId(const std::string& id) { ownId_ = id; }
    // When its post's page was last asked for, as a turn of all such asks
    // (0: not in this program's life); on the import's working pool.
    std::uint64_t pageTurn() const { return pageTurn_; }
    void setPageTurn(std::uint64_t turn) { pageTurn_ = turn; }

    // Absolute paths (over the core's storage folder while the core lives).
    std::wstring thumbnailPathWide() const;
    std::wstring filePathWide() const;
    // What the database stores.
    std::wstring relativeFilePath() const;
    std::wstring relativeThumbnailPath() const;
    // The core's storage folder; empty when the core is gone.
    std::wstring storageFolder() const;
    // The video URL of a video that has one, else the display URL.
    std::string mediaUrl() const;
    // What the last download answered when it was not kept ("a WebP picture
    // where a JPEG picture was asked for"); set by the download manager
    // before it reports, read where the report lands.
    std::string refusal() const;
    void setRefusal(const std::string& what);

    // Writes the held bytes to the thumbnail file through a temporary file
    // renamed into place, and drops them once they are on disk; a failed
    // write keeps them. False when nothing is held or the write failed.
    bool saveThumbnail();
    // For a stored picture whose thumbnail file is missing: makes it again
    // from the stored file (its thumbnail folder too, unless that or the
    // account's folder is a link). True when a thumbnail was written.
    bool remakeThumbnail() const;
    // Writes the caption, owner, hashtags and page URL as EXIF tags into the
    // downloaded JPEG; nothing for a video. Failures are swallowed.
    void writeTags();
    // Sets the media file's modification time to the element's date, when it
    // has one. Failures are ignored.
    void setFileTime();

protected:
    PhotoImpl(const PicloomCorePtr& core, const SubscriptionImplPtr& subscription,
              const instagram::InstagramElementDescription& element, const ByteVectorPtr& thumbnail,
              const std::wstring& thumbnailPath, const std::wstring& filePath);

private:
    PicloomCoreWeakPtr core_;
    boost::weak_ptr<SubscriptionImpl> subscription_;
    std::int64_t id_ = -1;
    instagram::InstagramElementDescription element_;
    ByteVectorPtr thumbnail_;
    bool thumbnailHeld_ = false;
    std::wstring thumbnailFile_;
    std::wstring mediaFile_;
    mutable boost::mutex refusalMutex_;
    std::string refusal_;
    int state_ = 0;
    int misses_ = 0;
    std::int64_t firstMissTime_ = 0;
    std::string ownId_;
    std::uint64_t pageTurn_ = 0;
};

// True when the photo's page URL equals the element's, byte for byte.
// The order of a subscription's photos, oldest first: by the taken time (a
// missing or non-positive one counts as 0), then by the id before its first
// "_", shorter first, then byte by byte. A strict weak ordering, as sorting
// needs; photos equal in both are equivalent.
bool photoOrderLess(const instagram::InstagramElementDescription& a,
                    const instagram::InstagramElementDescription& b);

bool photoMatchesElement(const PhotoImplPtr& photo,
                         const instagram::InstagramElementDescription& element);

}  // namespace instagram2
}  // namespace corvane
