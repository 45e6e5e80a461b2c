// The imported photo object and the element comparisons of the import.
#include "corvane/instagram2/photo.h"
#include "corvane/instagram2/picloom_core.h"

#include "corvane/file_utils.h"
#include "corvane/image/exif_edit.h"
#include "corvane/image/jpeg_rewrite.h"
#include "corvane/image/jpeg_writer.h"
#include "corvane/instagram/page_data.h"
#include "corvane/instagram/storage_paths.h"
#include "corvane/make_shared_helper.h"
#include "corvane/text_convert.h"

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace corvane {

namespace instagram {

namespace {

// Takes the part of the id before the first underscore: "123_45" gives "123". Without an
// underscore find() returns npos and the whole id is the key.
std::string idKey(const InstagramElementDescription& element) {
    return element.id.substr(0, element.id.find('_'));
}

}  // namespace

// Only the id key counts, so two copies of a post with different captions or addresses are equal.
// Two elements without an id are equal as well.
bool operator==(const InstagramElementDescription& a, const InstagramElementDescription& b) {
    return idKey(a) == idKey(b);
}

bool operator!=(const InstagramElementDescription& a, const InstagramElementDescription& b) {
    return !(a == b);
}

// Greater means newer. Times decide when both are known, positive and different; otherwise the id
// keys do.
bool operator>(const InstagramElementDescription& a, const InstagramElementDescription& b) {
    if (a.taken_at && b.taken_at && *a.taken_at > 0 && *b.taken_at > 0 &&
        *a.taken_at != *b.taken_at)
        return *a.taken_at > *b.taken_at;
    const std::string left = idKey(a);
    const std::string right = idKey(b);
    // The longer key is the greater one, which orders decimal ids by value without converting
    // them: "1000" is above "999", although a plain text comparison would say the reverse. This
    // holds for ids without leading zeros.
    if (left.size() != right.size()) return left.size() > right.size();
    return left > right;
}

bool operator<=(const InstagramElementDescription& a, const InstagramElementDescription& b) {
    return !(a > b);
}

bool operator>=(const InstagramElementDescription& a, const InstagramElementDescription& b) {
    return a > b || a == b;
}

// Equal id keys rule out less-than even where the times differ.
bool operator<(const InstagramElementDescription& a, const InstagramElementDescription& b) {
    return !(a > b) && !(a == b);
}

}  // namespace instagram

namespace instagram2 {

namespace {

boost::optional<std::wstring> storageOf(const PicloomCorePtr& core) {
    // The core may be gone by the time a photo asks for a path; the path helpers then get no
    // storage folder.
    if (!core) return boost::none;
    return core->storageFolder();
}

std::wstring absolutePath(const PicloomCorePtr& core, const std::wstring& path) {
    return absolutePhotoPath(storageOf(core), path);
}

std::wstring relativePath(const PicloomCorePtr& core, const std::wstring& path) {
    return relativePhotoPath(storageOf(core), path);
}

}  // namespace

std::wstring Photo::titleWide() const {
    return corvane::from_utf8(title());
}

PhotoImplPtr PhotoImpl::create(const PicloomCorePtr& core, const SubscriptionImplPtr& subscription,
                               const instagram::InstagramElementDescription& element,
                               const ByteVectorPtr& thumbnail, const std::wstring& thumbnailPath,
                               const std::wstring& filePath) {
    return boost::make_shared<MakeSharedHelper<PhotoImpl>>(core, subscription, element, thumbnail,
                                                           thumbnailPath, filePath);
}

// Both paths are stored in relative form and made absolute again on each read, so they follow the
// storage folder the core has at that moment. A null or empty thumbnail counts as not held.
PhotoImpl::PhotoImpl(const PicloomCorePtr& core, const SubscriptionImplPtr& subscription,
                     const instagram::InstagramElementDescription& element,
                     const ByteVectorPtr& thumbnail, const std::wstring& thumbnailPath,
                     const std::wstring& filePath)
    : core_(core),
      subscription_(subscription),
      element_(element),
      thumbnail_(thumbnail),
      thumbnailHeld_(thumbnail && !thumbnail->empty()),
      thumbnailFile_(relativePath(core, thumbnailPath)),
      mediaFile_(relativePath(core, filePath)) {}

std::wstring PhotoImpl::titleWide() const {
    return corvane::from_utf8(title());
}

std::string PhotoImpl::locationId() const {
    return element_.location ? element_.location->id : std::string();
}

std::string PhotoImpl::locationName() const {
    return element_.location ? element_.location->name : std::string();
}

std::string PhotoImpl::ownId() const {
    // An own id that was set wins; otherwise it is derived as the comparisons do it, "123_45"
    // giving "123".
    return ownId_.empty() ? element_.id.substr(0, element_.id.find('_')) : ownId_;
}

std::wstring PhotoImpl::thumbnailPathWide() const {
    return absolutePath(core_.lock(), thumbnailFile_);
}

std::wstring PhotoImpl::filePathWide() const {
    return absolutePath(core_.lock(), mediaFile_);
}

std::wstring PhotoImpl::relativeFilePath() const {
    return relativePath(core_.lock(), mediaFile_);
}

std::wstring PhotoImpl::relativeThumbnailPath() const {
    return relativePath(core_.lock(), thumbnailFile_);
}

std::wstring PhotoImpl::storageFolder() const {
    const PicloomCorePtr core = core_.lock();
    return core ? absolutePath(core, std::wstring()) : std::wstring();
}

// Keeps the two fields in step: either there are misses and a positive first time, or both are 0.
// Counts are clamped to 0 to kGoneAfter, so setMisses(-2, 500) and setMisses(3, 0) both store 0
// and 0.
void PhotoImpl::setMisses(int misses, std::int64_t firstMissTime) {
    misses_ = firstMissTime <= 0 ? 0 : std::max(0, std::min(misses, kGoneAfter));
    firstMissTime_ = misses_ ? firstMissTime : 0;
}

// Counts one failed lookup and returns whether the photo now counts as gone. That takes enough
// misses and enough time between the first and the latest, so a burst of failures within a short
// while is not sufficient.
bool PhotoImpl::recordMiss(std::int64_t now) {
    // A clock set back: the first miss was dated by a clock that ran ahead,
    // so the span of days counts again from now.
    if (misses_ > 0 && now < firstMissTime_) misses_ = 0;
    // At least 1, because setMisses() reads a first time of 0 or less as no misses and would drop
    // the count when the values are set again.
    if (misses_ == 0) firstMissTime_ = std::max<std::int64_t>(now, 1);
    // With a first miss at 1000, a miss at 1000 + kGoneSpanSeconds is the earliest that can lift
    // the count to kGoneAfter. Any before it leave the count at kGoneAfter - 1 at most.
    const bool spread = now - firstMissTime_ >= kGoneSpanSeconds;
    // Until the misses span the days asked for, the count stops short of gone.
    misses_ = std::min(misses_ + 1, spread ? kGoneAfter : kGoneAfter - 1);
    return gone();
}

bool PhotoImpl::setMediaUrl(const std::string& url) {
    // The return value says whether anything changed. The comparison is with mediaUrl(), so for a
    // video without a video address it is made against the display address.
    if (url.empty() || url == mediaUrl()) return false;
    if (element_.is_video.value_or(false))
        element_.video_url = url;
    else
        element_.display_url = url;
    return true;
}

std::string PhotoImpl::mediaUrl() const {
    // A video without its own address falls back to the address of its still picture.
    if (element_.is_video.value_or(false) && !element_.video_url.empty()) return element_.video_url;
    return element_.display_url;
}

std::string PhotoImpl::refusal() const {
    // The copy is made while the lock is held, so the caller gets a string that a concurrent
    // setRefusal() cannot change.
    boost::lock_guard<boost::mutex> lock(refusalMutex_);
    return refusal_;
}

void PhotoImpl::setRefusal(const std::string& what) {
    boost::lock_guard<boost::mutex> lock(refusalMutex_);
    refusal_ = what;
}

namespace {

// Writes `bytes` to `target` through a temporary file renamed into place.
bool writeThumbnailFile(const boost::filesystem::path& target, const ByteVector& bytes) {
    boost::filesystem::path temporary = target;
    // The temporary name extends the target's, so both lie in the same folder and the rename does
    // not cross file systems. The random part keeps two writers of one thumbnail from sharing a
    // file.
    temporary += boost::filesystem::unique_path(".%%%%-%%%%.part");
    bool written = false;
    {
        // The inner scope lets go of the file before the rename, since Windows can refuse to
        // rename a file that is open. The bytes are written as one item, so a short write returns
        // 0 and counts as failed, and so does an empty vector.
        const FILEPtr file = vq_fopen(temporary.wstring(), "wb");
        if (file && file.get())
            written = std::fwrite(bytes.data(), bytes.size(), 1, file.get()) == 1 &&
                      std::fflush(file.get()) == 0;
    }
    boost::system::error_code error;
    if (written) boost::filesystem::rename(temporary, target, error);
    if (!written || error) {
        // Clears away the partial file; the outcome of the removal is ignored, as the write has
        // failed already.
        boost::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

// The side and quality of a thumbnail made from a stored picture, as the
// thumbnails fetched are recoded.
const unsigned kThumbnailSide = 300;
const int kThumbnailQuality = 85;

}  // namespace

bool PhotoImpl::saveThumbnail() {
    if (!thumbnailHeld_) return false;
    // The bytes are released only once the file is in place, so after a failed write they are
    // still held and the call can be repeated. False therefore means either nothing to save or a
    // failed write.
    if (!writeThumbnailFile(thumbnailPathWide(), *thumbnail_)) return false;
    thumbnail_.reset();
    thumbnailHeld_ = false;
    return true;
}

bool PhotoImpl::remakeThumbnail() const {
    namespace fs = boost::filesystem;
    if (!state() || videoFlag() || thumbnailFile_.empty() || mediaFile_.empty()) return false;
    const fs::path thumbnail(thumbnailPathWide());
    const fs::path media(filePathWide());
    boost::system::error_code error;
    // symlink_status() does not follow links, so even a link that leads nowhere counts as present
    // and is left alone. Only a path that is clearly missing goes on; an error while looking ends
    // here too.
    if (fs::symlink_status(thumbnail, error).type() != fs::file_not_found) return false;
    // Only inside the folders the account's files are in: its thumbnail
    // folder is made again, never through a link.
    const fs::path folder = thumbnail.parent_path();
    // The folder two levels above the thumbnail must already be a real directory, and the media
    // file a regular file, not a link to one.
    const fs::file_status account = fs::symlink_status(folder.parent_path(), error);
    if (!fs::is_directory(account) || !fs::is_regular_file(fs::symlink_status(media, error)))
        return false;
    // Creates a single level at most; the parent was checked just above.
    if (fs::symlink_status(folder, error).type() == fs::file_not_found)
        fs::create_directory(folder, error);
    // Looked at again because creating the folder may have failed, or a link or plain file may
    // stand in its place.
    if (!fs::is_directory(fs::symlink_status(folder, error))) return false;
    try {
        image::photo_desc source;
        source.set_url(media.string());
        image::photo_desc destination;
        image::gil::save_scaled_jpeg(source, destination, kThumbnailSide, kThumbnailQuality,
                                     image::gil::fit_longer_side, {}, 1.0);
        // No bytes means that no picture was made. This, an exception from the image code and a
        // failed write all return false alike.
        const image::photo_bytes_ptr bytes = destination.data();
        return bytes && !bytes->empty() &&
               writeThumbnailFile(thumbnail, ByteVector(bytes->begin(), bytes->end()));
    } catch (...) {
        return false;
    }
}

void PhotoImpl::thumbnailData(ByteVectorPtr& data) {
    // The file is read only when no bytes are held in memory. If it cannot be opened, whatever
    // thumbnail_ had, null or empty, is what the caller gets.
    if (!thumbnailHeld_) {
        const FILEPtr file = vq_fopen(thumbnailPathWide(), "rb");
        if (file && file.get()) {
            const ByteVectorPtr bytes = boost::make_shared<ByteVector>();
            unsigned char piece[1024];
            std::size_t count = 0;
            while ((count = std::fread(piece, 1, sizeof piece, file.get())) > 0)
                bytes->insert(bytes->end(), piece, piece + count);
            thumbnail_ = bytes;
            thumbnailHeld_ = !bytes->empty();
        }
    }
    // Ownership passes to the caller and this object keeps nothing, so a second call reads the
    // file again. A thumbnail that was never saved has to go through saveThumbnail() first, or its
    // bytes are left with the caller alone.
    data = thumbnail_;
    thumbnail_.reset();
    thumbnailHeld_ = false;
}

void PhotoImpl::writeTags() {
    if (videoFlag()) return;
    try {
        const std::string path = corvane::to_utf8(filePathWide());
        // Rewrites the picture in place before the tags are loaded, so that the edit starts from
        // the rewritten file and its save() is the last write. An exception at any step ends the
        // tagging without telling the caller.
        image::JpegRewrite().jpegRewrite(path, path);
        image::ExifEdit edit;
        edit.load(path);
        edit.setComment(title());
        edit.setArtist(ownerName());
        edit.setXPAuthor(ownerName());
        edit.setXPComment(title());
        std::wstring keywords;
        for (const std::wstring& tag : instagram::extractHashtags(title())) {
            // The separator goes in front of each tag but the first, so the tags a and b give
            // "a;b".
            if (!keywords.empty()) keywords += L';';
            keywords += tag;
        }
        edit.setXPKeywords(corvane::to_utf8(keywords));
        edit.setDescription(webUrl());
        edit.save(path);
    } catch (...) {
    }
}

void PhotoImpl::setFileTime() {
    // Without a known creation time the file keeps the time it has. Call this after writeTags(),
    // whose saving of the file would set a new modification time. A failure lands in the unused
    // error code and is not reported.
    if (createdTime() <= 0) return;
    boost::system::error_code error;
    boost::filesystem::last_write_time(boost::filesystem::path(filePathWide()),
                                       static_cast<std::time_t>(createdTime()), error);
}

// Orders oldest first. Unlike operator>, which turns to the ids when a time is missing, this gives
// each element a fixed key of time, id length and id, so the order stays consistent for sorting
// when only some elements are dated.
bool photoOrderLess(const instagram::InstagramElementDescription& a,
                    const instagram::InstagramElementDescription& b) {
    const auto time = [](const instagram::InstagramElementDescription& element) {
        // A missing or non-positive time becomes 0, which puts undated elements ahead of all dated
        // ones.
        return element.taken_at && *element.taken_at > 0 ? *element.taken_at : 0;
    };
    const std::int64_t ta = time(a);
    const std::int64_t tb = time(b);
    if (ta != tb) return ta < tb;
    const std::string_view left = std::string_view(a.id).substr(0, a.id.find('_'));
    const std::string_view right = std::string_view(b.id).substr(0, b.id.find('_'));
    // Shorter ids come first, so at the same time "999" stands before "1000".
    if (left.size() != right.size()) return left.size() < right.size();
    return left < right;
}

bool photoMatchesElement(const PhotoImplPtr& photo,
                         const instagram::InstagramElementDescription& element) {
    // Matches by the post's address rather than its id; a null photo matches nothing.
    return photo && photo->webUrl() == element.post_url;
}

}  // namespace instagram2
}  // namespace corvane
