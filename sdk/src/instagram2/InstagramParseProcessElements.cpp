// The parse process's work on single elements: which to download, the
// sidecar expansion, the photo with its files, the media downloads and
// their results.
#include "corvane/instagram2/parse_process.h"

#include "corvane/instagram/service_addresses.h"
#include "corvane/instagram/storage_paths.h"
#include "corvane/instagram2/database.h"
#include "corvane/instagram2/photo.h"
#include "corvane/instagram2/picloom_core.h"
#include "corvane/instagram2/received_elements.h"
#include "corvane/instagram2/update_media_info_async.h"
#include "corvane/text_convert.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <chrono>
#include <ctime>

namespace corvane {
namespace instagram2 {

namespace {

// The bytes of an id kept in a file name: with the date in front, a
// number against a shared name and the endings of the temporary files the
// name stays well within the 255 bytes a file system allows.
const std::size_t kMaxIdBytes = 150;

// How long a story stays at the service when it did not say.
const std::int64_t kStorySeconds = 24 * 3600;

// The post pages asked for after one walk: those of more waiting posts
// are asked for by the next runs.
const std::size_t kMaxPostChecks = 100;

// The id as the service gives it, before the "_<owner>" it is stored with.
std::string rawId(const std::string& id) {
    return id.substr(0, id.find('_'));
}

// The element id as one plain file name: separators and control
// characters become "_", and a name of dots only gets a "_" in front. A
// long id is cut at a character boundary. In an id that is not UTF-8 every
// byte above ASCII becomes "_" too (the wide name would be empty).
std::string cleanFileName(const std::string& id) {
    std::string name = id;
    if (name.size() > kMaxIdBytes) {
        std::size_t end = kMaxIdBytes;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
        name.resize(end);
    }
    const bool utf8 = !from_utf8(name).empty();
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F || (u >= 0x80 && !utf8)) c = '_';
    }
    if (name.find_first_not_of('.') == std::string::npos) name = "_" + name;
    return name;
}

// Whether a query parameter signs or dates an address rather than naming
// its picture: a signature, a token, an expiry, or a delivery network's key.
bool signsAddress(const std::string& parameter) {
    const std::string name =
        boost::algorithm::to_lower_copy(parameter.substr(0, parameter.find('=')));
    static const char* const signing[] = {"sig", "signature", "token", "expires", "oh",
                                          "oe",  "stp",       "efg",   "ccb"};
    for (const char* known : signing)
        if (name == known) return true;
    return boost::algorithm::starts_with(name, "_nc_");
}

// What names the picture at an address, whatever signature the address
// carries: its path when the path names a file; for a path that ends in "/"
// the path and the parameters of the query that name the picture, in any
// order: those without a value, else those that do not sign the address.
// "" for no address. The host of an absolute address is left out, as one
// picture comes from several hosts.
std::string pictureOf(const std::string& address) {
    if (address.empty()) return std::string();
    const std::size_t scheme = address.find("://");
    const std::size_t start =
        address.find_first_of("/?#", scheme == std::string::npos ? 0 : scheme + 3);
    if (start == std::string::npos) return address;
    if (address[start] == '#') return address.substr(0, start);
    const std::size_t query = address.find_first_of("?#", start);
    const std::string path = address.substr(start, query - start);
    if (!path.empty() && path.back() != '/') return path;
    if (query == std::string::npos || address[query] == '#') return path;
    const std::size_t end = address.find('#', query + 1);
    std::vector<std::string> bare;
    std::vector<std::string> named;
    for (std::size_t at = query + 1; at < end && at < address.size();) {
        const std::size_t next = std::min(address.find('&', at), end);
        const std::string parameter = address.substr(at, next - at);
        if (parameter.find('=') == std::string::npos) {
            if (!parameter.empty()) bare.push_back(parameter);
        } else if (!signsAddress(parameter)) {
            named.push_back(parameter);
        }
        if (next == std::string::npos) break;
        at = next + 1;
    }
    std::vector<std::string>& kept = bare.empty() ? named : bare;
    std::sort(kept.begin(), kept.end());
    std::string picture = path + "?";
    for (std::size_t i = 0; i < kept.size(); ++i) picture += (i ? "&" : "") + kept[i];
    return picture;
}

bool samePicture(const std::string& a, const std::string& b) {
    return !a.empty() && !b.empty() && pictureOf(a) == pictureOf(b);
}

// A short name of the picture at an address, alike for every signature
// of it: 16 hex digits of a 64-bit FNV-1a hash of what names the picture.
std::string pictureKey(const std::string& address) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : pictureOf(address)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    static const char digits[] = "0123456789abcdef";
    std::string key(16, '0');
    for (std::size_t i = key.size(); i-- > 0; hash >>= 4) key[i] = digits[hash & 0xF];
    return key;
}

// The address of the media of `row`'s kind that `listed` gives.
const std::string& addressFor(const PhotoImpl& row,
                              const instagram::InstagramElementDescription& listed) {
    return row.videoFlag() ? listed.video_url : listed.display_url;
}

}  // namespace

std::wstring elementFileName(const instagram::InstagramElementDescription& element) {
    std::string stem;
    if (element.taken_at) {
        const std::time_t time = static_cast<std::time_t>(*element.taken_at);
        std::tm local{};
        char text[64] = {};
        if (localtime_r(&time, &local) &&
            std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S ", &local))
            stem = text;
    }
    return from_utf8(stem + cleanFileName(element.id));
}

std::string storedElementId(const instagram::InstagramElementDescription& element,
                            const std::string& owner) {
    if (element.id.find('_') == std::string::npos) return element.id + "_" + owner;
    const std::string suffix = "_" + owner;
    const bool post = !element.isStory() && !element.isHighlight();
    if (post && !owner.empty() && boost::algorithm::ends_with(element.id, suffix))
        return element.id + suffix;
    return element.id;
}

void InstagramParseProcess::appendSiteId(instagram::InstagramElementDescription& element) const {
    element.id = storedElementId(element, info.id);
}

bool InstagramParseProcess::needsPostInformation() const {
    const instagram::InstagramElementDescription& element = result.elements[current];
    if (element.is_video.value_or(false) && element.video_url.empty()) return true;
    return boost::algorithm::iequals(element.type_name, "GraphSidecar") && element.children.empty();
}

std::vector<InstagramParseProcess::ChildRow> InstagramParseProcess::childRows(
    const instagram::InstagramElementDescription& post) {
    // One photo of the post is stored under the post's id, the others under
    // their own; each is met by its own id, whatever its place in the post.
    std::vector<ChildRow> rows(post.children.size());
    const PhotoImplPtr postRow = subscription->photoById(post.id);
    // The child the post's row holds: kept with the row, or the post itself
    // for a row stored while the post had one photo.
    std::string postChild;
    if (postRow) postChild = postRow->sidecarFlag() ? postRow->storedOwnId() : rawId(post.id);
    std::vector<std::size_t> unheld;
    for (std::size_t i = 0; i < post.children.size(); ++i) {
        instagram::InstagramElementDescription child = post.children[i];
        const std::string own = rawId(child.id);
        appendSiteId(child);
        if (subscription->containsPhotoId(child.id)) {
            rows[i] = {child.id, true};
        } else if (postRow && !postChild.empty() && own == postChild) {
            rows[i] = {post.id, true};
        } else {
            rows[i].id = child.id;
            unheld.push_back(i);
        }
    }
    if (postRow && !unheld.empty()) meetPhotosStoredAlone(post, rows, unheld);
    if (!postRow || !postChild.empty() || unheld.empty()) {
        // The children no row holds are new; the first takes the post's id
        // when no row holds it yet.
        if (!postRow && !unheld.empty()) rows[unheld.front()].id = post.id;
        return rows;
    }
    // The post's row of an older program, which kept no child's id: it is
    // the one child no other row holds that shows the row's picture. A row
    // that cannot be told so holds none of them: each is a photo of its own,
    // and the row is judged like any photo its post no longer lists. Neither
    // the kind nor the place of a child tells: a photo deleted and another
    // added look alike.
    std::size_t taken = unheld.size();
    std::size_t showing = 0;
    for (const std::size_t i : unheld)
        if (samePicture(addressFor(*postRow, post.children[i]), postRow->mediaUrl())) {
            taken = i;
            ++showing;
        }
    if (showing != 1) return rows;
    rows[taken] = {post.id, true};
    postRow->setOwnId(rawId(post.children[taken].id));
    try {
        if (postRow->id() > 0) dataBase->addPhoto(postRow);
    } catch (const std::exception& error) {
        logError(
            (boost::format("photo id not stored: %1%, id: '%2%'") % error.what() % post.id).str());
    }
    return rows;
}

void InstagramParseProcess::meetPhotosStoredAlone(
    const instagram::InstagramElementDescription& post, std::vector<ChildRow>& rows,
    std::vector<std::size_t>& unheld) {
    std::vector<PhotoImplPtr> alone;
    const std::string prefix = post.id + "_";
    for (const PhotoImplPtr& row : rowsOfPost(post))
        if (boost::algorithm::starts_with(row->description().id, prefix)) alone.push_back(row);
    for (auto at = unheld.begin(); at != unheld.end() && !alone.empty();) {
        const instagram::InstagramElementDescription& child = post.children[*at];
        const std::string own = rawId(child.id);
        // Its own id once kept, else the one row without one showing its
        // picture.
        PhotoImplPtr holder;
        std::size_t showing = 0;
        for (const PhotoImplPtr& row : alone) {
            if (row->storedOwnId() == own) {
                holder = row;
                showing = 1;
                break;
            }
            if (row->storedOwnId().empty() &&
                samePicture(addressFor(*row, child), row->mediaUrl())) {
                holder = row;
                ++showing;
            }
        }
        if (showing != 1) {
            ++at;
            continue;
        }
        rows[*at] = {holder->description().id, true};
        if (holder->storedOwnId().empty()) {
            holder->setOwnId(own);
            try {
                if (holder->id() > 0) dataBase->addPhoto(holder);
            } catch (const std::exception& error) {
                logError((boost::format("photo id not stored: %1%, id: '%2%'") % error.what() %
                          holder->description().id)
                             .str());
            }
        }
        alone.erase(std::find(alone.begin(), alone.end(), holder));
        at = unheld.erase(at);
    }
}

bool InstagramParseProcess::storedWhole(const instagram::InstagramElementDescription& element) {
    if (!subscription->containsPhotoId(element.id)) return false;
    if (element.type_name != "GraphSidecar" || element.children.empty()) return true;
    for (const ChildRow& row : childRows(element))
        if (!subscription->containsPhotoId(row.id)) return false;
    return true;
}

bool InstagramParseProcess::isFullyDownloaded() {
    const instagram::InstagramElementDescription& element = result.elements[current];
    // A photo still waiting for its file is no stored one: the walk goes on
    // and gives the waiting photos behind it their fresh addresses too.
    // Nor does a stored photo of a multi-photo post whose siblings follow.
    if (current + 1 < expandedEnd_) return false;
    return subscription->isFinished() && !walksOn() && storedWhole(element) &&
           !subscription->pendingPhoto(element.id) && !element.is_profile_pic &&
           (element.isPhoto() || element.isVideo());
}

bool InstagramParseProcess::shouldDownloadCurrentElement() {
    {
        const instagram::InstagramElementDescription& element = currentElement();
        if (highlightsDone && element.isHighlight()) return false;
        if (postsDone && (element.isPhoto() || element.isVideo())) return false;
        ++photosInSet;
        if (storedWhole(element)) {
            const std::int32_t children = static_cast<std::int32_t>(element.children.size());
            depth += children;
            existInSet += children ? children : 1;
            // A sidecar was handled as its children when it was new: count
            // it the same way, or a page holding it never counts as stored.
            if (children > 1) photosInSet += children - 1;
            return false;
        }
        if (element.is_profile_pic.value_or(false)) return true;
    }
    expandSidecar();
    const instagram::InstagramElementDescription& element = currentElement();
    // The stored first child of a sidecar stored in part; its other
    // children follow as elements of their own.
    if (subscription->containsPhotoId(element.id)) {
        ++existInSet;
        return false;
    }
    if (element.isPhoto() && !filters.downloadPhotos) return false;
    if (element.isVideo() && !filters.downloadVideos) return false;
    if (element.isStory() && !fetchesKind(0)) return false;
    if (element.isHighlight() && !fetchesKind(1)) return false;
    if (element.isTagged() && !fetchesKind(2)) return false;
    if (element.taken_at) {
        const std::int64_t taken = *element.taken_at;
        if (taken < filters.fromDateTime) {
            if (element.isHighlight())
                highlightsDone = true;
            else if (element.isPhoto() || element.isVideo())
                postsDone = true;
            if (filters.fromDateTime >= 0) return false;
        }
        if (filters.toDateTime >= 0) return taken <= filters.toDateTime;
    }
    return true;
}

void InstagramParseProcess::expandSidecar() {
    // A post of one photo is that photo, unless the post's row holds
    // another one (the others were deleted at the service).
    const instagram::InstagramElementDescription& post = currentElement();
    if (post.type_name != "GraphSidecar" || post.children.empty() ||
        (post.children.size() == 1 && !subscription->containsPhotoId(post.id)))
        return;
    const instagram::InstagramElementDescription parent = currentElement();
    const std::vector<ChildRow> rows = childRows(parent);
    const std::size_t count = parent.children.size();
    auto& elements = result.elements;
    elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(current) + 1,
                    parent.children.begin() + 1, parent.children.end());
    elements[current] = parent.children.front();
    expandedEnd_ = current + count;
    for (std::size_t i = 0; i < count; ++i) {
        instagram::InstagramElementDescription& child = elements[current + i];
        // As stored, so a later look-up finds the row that holds this very
        // photo; a new photo under the post's id keeps its own with the row.
        if (rows[i].id == parent.id && !subscription->containsPhotoId(parent.id))
            firstChildOf_[parent.id] = rawId(child.id);
        child.id = rows[i].id;
        if (!child.taken_at) child.taken_at = parent.taken_at;
        if (!child.location && parent.location) child.location = parent.location;
        if (child.caption.empty()) child.caption = parent.caption;
        if (child.post_url.empty()) child.post_url = parent.post_url;
        if (child.owner_username.empty()) child.owner_username = parent.owner_username;
        if (child.owner_id.empty()) child.owner_id = parent.owner_id;
        if (!child.owner && parent.owner) child.owner = parent.owner;
        if (!child.is_tagged) child.is_tagged = parent.is_tagged;
    }
}

void InstagramParseProcess::downloadCurrentElement() {
    instagram::InstagramElementDescription& element = currentElement();
    // Ids were made stored ones when received; one without a "_" is not.
    if (element.id.find('_') == std::string::npos) appendSiteId(element);
    const char* const cannotCreate =
        "[InstagramParseProcess] downloadCurrentElement: can't create 'photo' for current element";
    if (element.display_url.empty() && element.video_url.empty()) {
        log(2, cannotCreate);
        return;
    }
    const std::wstring storage = core->storageFolder();
    const SubscriptionRef ref{subscription->type(), subscription->query(),
                              subscription->displayName()};
    const std::wstring stem = elementFileName(element);
    const std::wstring thumbnails =
        thumbnailFilePath(storage, ref, from_utf8(core->dataBaseName()));
    std::wstring folder;
    if (element.is_story.value_or(false))
        folder = storiesFolderPath(storage, ref);
    else if (element.is_highlight.value_or(false))
        folder = highlightsFolderPath(storage, ref);
    else if (element.is_tagged.value_or(false))
        folder = taggedFolderPath(storage, ref);
    else
        folder = subscriptionFolderPath(storage, ref);
    const std::wstring extension = element.is_video.value_or(false) ? L".mp4" : L".jpg";
    // Ids that clean to one name (or are cut to one) must not share a file:
    // a name another photo of the storage holds gets a number.
    std::wstring media;
    std::wstring thumbnail;
    for (int number = 1;; ++number) {
        if (number > 10000) {
            log(2, cannotCreate);
            return;
        }
        const std::wstring name =
            number == 1 ? stem : stem + L" (" + std::to_wstring(number) + L")";
        media = folder + L"/" + name + extension;
        thumbnail = thumbnails + L"/" + name + L".jpg";
        if (core->claimFile(relativePhotoPath(storage, media)) &&
            core->claimFile(relativePhotoPath(storage, thumbnail)))
            break;
    }

    const PhotoImplPtr photo =
        PhotoImpl::create(core, subscription, element, thumbnailBytes, thumbnail, media);
    if (!photo) {
        log(2, cannotCreate);
        return;
    }
    // A photo of a multi-photo post under the post's id keeps its own.
    const auto firstChild = firstChildOf_.find(element.id);
    if (firstChild != firstChildOf_.end())
        photo->setOwnId(firstChild->second);
    else if (element.type_name == "GraphSidecar" && element.children.size() == 1)
        photo->setOwnId(rawId(element.children.front().id));
    if (!core->keepThumbnailsInMemory()) photo->saveThumbnail();
    try {
        photo->setId(dataBase->addPhoto(photo));
    } catch (const std::exception& error) {
        // The database holds one row per photo of a subscription.
        logError((boost::format("photo row refused: %1%, id: '%2%', query: '%3%'") % error.what() %
                  element.id % query)
                     .str());
        return;
    }
    // The id is known from the row on: the element seen again (the cached
    // element, a later update, after a failed download) finds this photo
    // instead of writing another row.
    subscription->addPhoto(photo);
    ++photosInProgress;
    ++photosQueued;
    freshAddress_.insert(photo);
    addDownload(subscription->query(), photo);
}

void InstagramParseProcess::downloadUnstoredPostsFromDb() {
    if (!retryWaiting_ || !subscription) return;
    retryWaiting_ = false;
    for (const auto& pending : subscription->pendingPhotos()) {
        const PhotoImplPtr& photo = pending.second;
        if (photo->state() || photo->gone() || queued_.count(photo) || heldByAnother_.count(photo))
            continue;
        // Its own source said it is gone: the host's answer on the stored
        // address counts as a miss.
        if (!listed_.count(pending.first) && saidGone(photo)) saidGone_.insert(photo);
        ++photosQueued;
        ++photosInProgress;
        addDownload(info.query, photo);
    }
}

bool InstagramParseProcess::saidGone(const PhotoImplPtr& photo) const {
    const instagram::InstagramElementDescription& element = photo->description();
    if (photo->storyFlag()) {
        // A story lasts a day unless it said when it ends.
        const boost::optional<std::int64_t> end =
            element.expiring_at ? element.expiring_at
            : element.taken_at && *element.taken_at > 0
                ? boost::optional<std::int64_t>(*element.taken_at + kStorySeconds)
                : boost::none;
        return end && clockSeconds() >= *end;
    }
    if (photo->highlightFlag()) {
        const std::string reel = highlightOfAddress(element.post_url);
        return !reel.empty() && reelsSaid_.count(reel) != 0;
    }
    return saidGone_.count(photo) != 0;
}

bool InstagramParseProcess::pagesListedWhole() const {
    // A listing that looks well formed may still stop short: only the
    // account's own count tells.
    return walkEnded_ && pagesAsked_ && !pagesShort_ && accountCount_ >= 0 &&
           static_cast<std::int64_t>(pagePosts_.size()) >= accountCount_;
}

void InstagramParseProcess::notePage() {
    for (std::size_t i = pageStart_; i < result.elements.size(); ++i)
        pagePosts_.insert(result.elements[i].id);
    if (result.pageInfo.count)
        accountCount_ = std::max<std::int64_t>(accountCount_, *result.pageInfo.count);
    if (pageStart_ < result.elements.size() || !result.hasNext) return;
    pagesShort_ = true;
    log(3, (boost::format("[InstagramParseProcess] a page without posts announces more, maxId: "
                          "'%1%', query: '%2%'") %
            maxId % query)
               .str());
}

void InstagramParseProcess::noteChildrenMissing() {
    const instagram::InstagramElementDescription& element = currentElement();
    log(3, (boost::format("[InstagramParseProcess] post listed without its photos: %1%, query: "
                          "'%2%'") %
            element.post_url % query)
               .str());
    if (element.isTagged())
        taggedRead_ = false;
    else
        pagesShort_ = true;
}

void InstagramParseProcess::noteGoneCheck(std::int64_t seconds) {
    subscription->setLastGoneCheck(seconds);
    try {
        dataBase->saveSubscription(subscription);
    } catch (const std::exception& error) {
        logError((boost::format("time of the look for given-up photos not stored: %1%, query: "
                                "'%2%'") %
                  error.what() % query)
                     .str());
    }
}

void InstagramParseProcess::clearGone() {
    for (const auto& pending : subscription->pendingPhotos()) {
        const PhotoImplPtr& photo = pending.second;
        if (!photo->gone()) continue;
        photo->clearMisses();
        try {
            dataBase->updatePhotoState(photo);
        } catch (const std::exception& error) {
            logError((boost::format("photo state not stored: %1%, id: '%2%'") % error.what() %
                      pending.first)
                         .str());
        }
    }
    subscription->countGone();
}

bool InstagramParseProcess::shownAsOnePhoto(
    const instagram::InstagramElementDescription& post) const {
    if (boost::algorithm::iequals(post.type_name, "GraphSidecar") || !post.children.empty() ||
        post.isStory() || post.isHighlight() || post.id.empty())
        return false;
    const PhotoImplPtr postRow = subscription->photoById(post.id);
    return postRow && postRow->sidecarFlag();
}

std::vector<PhotoImplPtr> InstagramParseProcess::rowsOfPost(
    const instagram::InstagramElementDescription& post) const {
    const PhotoImplPtr postRow = subscription->photoById(post.id);
    if (!postRow) return {};
    std::vector<PhotoImplPtr> rows{postRow};
    const auto add = [&](const PhotoImplPtr& photo) {
        if (photo && photo->sidecarFlag() && !post.post_url.empty() &&
            photo->description().post_url == post.post_url &&
            std::find(rows.begin(), rows.end(), photo) == rows.end())
            rows.push_back(photo);
    };
    try {
        for (std::size_t i = 0; i < subscription->photoCount(); ++i) add(subscription->photo(i));
    } catch (const std::out_of_range&) {
        // Photos let go meanwhile: those left are looked at.
    }
    for (const auto& pending : subscription->pendingPhotos()) add(pending.second);
    return rows;
}

std::vector<PhotoImplPtr> InstagramParseProcess::rowsShowing(
    const instagram::InstagramElementDescription& post) const {
    std::vector<PhotoImplPtr> showing;
    for (const PhotoImplPtr& row : rowsOfPost(post))
        if (samePicture(addressFor(*row, post), row->mediaUrl())) showing.push_back(row);
    return showing;
}

PhotoImplPtr InstagramParseProcess::holderOf(const std::vector<PhotoImplPtr>& showing) {
    const auto rank = [](const PhotoImplPtr& row) {
        return row->state() ? 0 : row->gone() ? 2 : 1;
    };
    PhotoImplPtr holder;
    for (const PhotoImplPtr& row : showing)
        if (!holder || rank(row) < rank(holder)) holder = row;
    return holder;
}

bool InstagramParseProcess::takeAsPhotoOfItsOwn(
    instagram::InstagramElementDescription& post) const {
    const std::string& address = post.is_video.value_or(false) ? post.video_url : post.display_url;
    if (address.empty()) return false;
    // The post's id stays in front, so that the photo sorts with its post;
    // the picture tells the photo again on later runs.
    post.id += "_" + pictureKey(address);
    post.in_sidecar = true;
    return true;
}

void InstagramParseProcess::refreshWaiting() {
    instagram::InstagramElementDescription& element = currentElement();
    if (shownAsOnePhoto(element)) {
        // Only the photo whose picture it shows is met; no other row of the
        // post takes that picture, and of rows that all show it one holds
        // it. The others are left to the post's own page. A picture no row
        // shows is a photo the post gained: it is stored as a photo of its
        // own.
        const std::vector<PhotoImplPtr> showing = rowsShowing(element);
        if (!showing.empty())
            refreshWaitingPhoto(holderOf(showing)->description().id, element);
        else if (takeAsPhotoOfItsOwn(element))
            refreshWaitingPhoto(element.id, element);
        return;
    }
    if (element.type_name != "GraphSidecar" || element.children.empty()) {
        refreshWaitingPhoto(element.id, element);
        return;
    }
    const instagram::InstagramElementDescription post = element;
    const std::vector<ChildRow> rows = childRows(post);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].certain) refreshWaitingPhoto(rows[i].id, post.children[i]);
}

void InstagramParseProcess::refreshWaitingPhoto(
    const std::string& id, const instagram::InstagramElementDescription& listed) {
    listed_.insert(id);
    unmetWaiting_.erase(id);
    const PhotoImplPtr photo = subscription->pendingPhoto(id);
    if (!photo || photo->state() || queued_.count(photo)) return;
    // A video takes only a video's address.
    const std::string url = photo->videoFlag() ? listed.video_url : listed.display_url;
    if (url.empty()) return;
    try {
        if (photo->setMediaUrl(url)) dataBase->addPhoto(photo);
    } catch (const std::exception& error) {
        logError(
            (boost::format("photo address not stored: %1%, id: '%2%'") % error.what() % id).str());
    }
    // Given up, and listed again: asked for with this address on the runs
    // that read the whole account; stored when the host has it.
    if (photo->gone() && !wholeRead_) return;
    freshAddress_.insert(photo);
    ++photosQueued;
    ++photosInProgress;
    addDownload(subscription->query(), photo);
}

void InstagramParseProcess::addDownload(const std::string& key, const PhotoImplPtr& photo) {
    queued_.insert(photo);
    const boost::shared_ptr<InstagramParseProcess> self = shared_from_this();
    // A download that failed may be reported again when its transfer is torn
    // down; only the first report counts, or the count of downloads in
    // flight runs out before the last one has ended.
    const auto reported = boost::make_shared<std::atomic<bool>>(false);
    core->downloadManager()->addTask(
        key, photo, controllerImpl,
        [self, reported](DownloadManager::State state, const PhotoImplPtr& downloaded) {
            if (reported->exchange(true)) return;
            self->onDownloadPhotoCallback(false, downloaded, state);
        });
}

void InstagramParseProcess::recordDownloaded(const PhotoImplPtr& photo) {
    const bool wasGone = photo->gone();
    photo->clearMisses();
    photo->setState(true);
    dataBase->updatePhotoState(photo);
    subscription->setLastUpdateTime(std::chrono::system_clock::now());
    dataBase->saveSubscription(subscription);
    subscription->addPhoto(photo);
    if (wasGone) subscription->countGone();
    // After the finish the caller hears nothing more of this process.
    if (finished_) return;
    if (callbacks.photoAdded)
        callbacks.photoAdded(photo, static_cast<int>(subscription->photoCount()));
    if (callbacks.photo) callbacks.photo(photo);
    if (photo->profilePictureFlag() && callbacks.photoProgress) callbacks.photoProgress(photo, 1.0);
}

void InstagramParseProcess::countUnstored(const PhotoImplPtr& photo, DownloadManager::State state) {
    if (state == DownloadManager::DownloadFailed || state == DownloadManager::DownloadError)
        ++downloadsFailed_;
    if (state == DownloadManager::NotMedia) ++notMedia_;
    // The address the page gave in this run, or the stored one of a photo
    // whose own source said it is gone: the host's "not found" is a miss,
    // and so is its refusal of the stored address of such a photo, which
    // can get no other.
    const bool said = saidGone_.count(photo) != 0;
    const bool fresh = freshAddress_.count(photo) != 0 || said;
    if (said && state == DownloadManager::DownloadRefused) state = DownloadManager::DownloadGone;
    if ((state == DownloadManager::DownloadGone && !fresh) ||
        state == DownloadManager::DownloadRefused) {
        // Signed addresses expire: a refusal says nothing of the media.
        ++downloadsFailed_;
        if (!fresh) ++staleAddresses_;
    } else if (state == DownloadManager::DownloadGone) {
        countMiss(photo);
    }
}

void InstagramParseProcess::missHeldByAnother(const PhotoImplPtr& photo) {
    if (photo->state() || photo->gone() || queued_.count(photo) ||
        !heldByAnother_.insert(photo).second)
        return;
    log(4, (boost::format("[InstagramParseProcess] post shows the photo's picture as another's: "
                          "%1%, query: '%2%'") %
            photo->description().id % query)
               .str());
    countMiss(photo);
}

void InstagramParseProcess::countMiss(const PhotoImplPtr& photo) {
    // Counted across runs: only misses spread over days give the media up,
    // told once.
    bool gone = false;
    const std::int64_t now = clockSeconds();
    try {
        gone = photo->recordMiss(now);
        dataBase->updatePhotoState(photo);
    } catch (...) {
        logError((boost::format("miss not stored: %1%") %
                  boost::current_exception_diagnostic_information())
                     .str());
    }
    subscription->countGone();
    if (gone) {
        // Just asked for: the next look for it is due a day on.
        noteGoneCheck(now);
        ++mediaGone_;
        log(2, (boost::format("[InstagramParseProcess] media gone, not asked for again: %1%, "
                              "query: '%2%'") %
                photo->description().id % query)
                   .str());
    } else {
        ++downloadsFailed_;
    }
}

void InstagramParseProcess::onDownloadPhotoCallback(bool onWorkingPool, const PhotoImplPtr& photo,
                                                    DownloadManager::State state) {
    if (!onWorkingPool) {
        const boost::shared_ptr<InstagramParseProcess> self = shared_from_this();
        core->post([self, photo, state] { self->onDownloadPhotoCallback(true, photo, state); });
        return;
    }
    const auto logUnexpected = [this] {
        logError((boost::format("onDownloadPhotoCallback: unexpected error: %1%") %
                  boost::current_exception_diagnostic_information())
                     .str());
    };
    if (!subscription) return;
    // Given up before this download: one that fails again changes nothing.
    const bool givenUp = photo->gone();
    try {
        const int type = subscription->type();
        if ((type == SubscriptionHashtag || type == SubscriptionLocation) &&
            subscription->photoCount() >= 1000) {
            const int value = subscription->state();
            if (value == 0 || (value == 1 && downloadsThisRun >= 200)) tooManyPhotosInTag = true;
        }
        if (state == DownloadManager::Downloaded && !tooManyPhotosInTag) recordDownloaded(photo);
    } catch (...) {
        logUnexpected();
    }
    try {
        // Only a file that arrived counts against the daily limit.
        if (state == DownloadManager::Downloaded) core->incrementDailyEvents();
        if (core->dailyEventsCount() >= core->dailyLimit()) dailyLimitReached = true;
    } catch (...) {
        logUnexpected();
    }
    ++downloadsThisRun;
    if (state == DownloadManager::DownloadFailed || state == DownloadManager::NotMedia) {
        const std::string what = photo->refusal();
        if (!what.empty())
            log(state == DownloadManager::NotMedia ? 2 : 3,
                (boost::format("[InstagramParseProcess] not stored: %1% answered %2%, query: "
                               "'%3%'") %
                 photo->description().id % what % query)
                    .str());
    }
    if (givenUp) {
        if (state != DownloadManager::Downloaded)
            log(4, (boost::format("[InstagramParseProcess] still not at the service: %1%, "
                                  "query: '%2%'") %
                    photo->description().id % query)
                       .str());
    } else {
        countUnstored(photo, state);
    }
    if (state == DownloadManager::NoFreeSpace) {
        notEnoughFreeSpace = true;
        // A walk that has ended has no resumption left to report it.
        if (coroutineDone && !finished_) stopNotEnoughFreeSpace();
        return;
    }
    if (--photosInProgress > 0) return;
    if (finished_) {
        releaseAccountWhenIdle();
        return;
    }
    // The post pages asked for after the walk end the run.
    if (checkingPosts_) return;
    try {
        if (depthReached) {
            log(4, (boost::format("InstagramParseProcess::onDownloadPhotoCallback: "
                                  "stopDownloadDepthReached, query: '%1%'") %
                    query)
                       .str());
            finish(14);
        } else if (coroutineDone && tooManyPhotosInTag) {
            stopTooManyPhotosInTag();
        } else if (coroutineDone) {
            log(4, (boost::format(
                        "InstagramParseProcess::onDownloadPhotoCallback: finishParsing %1%") %
                    query)
                       .str());
            finishWalk(pendingCode_);
        }
    } catch (...) {
        logUnexpected();
        finish(1);
    }
}

void InstagramParseProcess::preparePostChecks() {
    postChecks_.clear();
    postCheck_ = 0;
    if (!retryWaiting_ || !subscription || result.failed) return;
    const bool pages = filters.downloadPhotos || filters.downloadVideos;
    std::map<std::string, std::size_t> byAddress;
    for (const auto& pending : subscription->pendingPhotos()) {
        const PhotoImplPtr& photo = pending.second;
        if (photo->state() || photo->gone() || queued_.count(photo) || listed_.count(pending.first))
            continue;
        if (photo->storyFlag() || photo->highlightFlag() || photo->profilePictureFlag()) continue;
        if (photo->taggedPostFlag() ? !fetchesKind(2) : !pages) continue;
        const instagram::InstagramElementDescription& element = photo->description();
        const std::string address =
            element.shortcode.empty() ? element.post_url : instagram::postUrl(element.shortcode);
        if (address.empty()) continue;
        const auto known = byAddress.find(address);
        if (known != byAddress.end()) {
            postChecks_[known->second].photos.push_back(photo);
            continue;
        }
        byAddress.emplace(address, postChecks_.size());
        // Only what the page gives is taken from the answer; the post's id
        // is known only for a photo that is no photo of a multi-photo post.
        PostCheck check;
        if (!photo->sidecarFlag()) check.element.id = element.id;
        check.element.in_sidecar = photo->sidecarFlag();
        check.element.post_url = address;
        check.photos.push_back(photo);
        postChecks_.push_back(std::move(check));
    }
    // The posts asked for longest ago (or never) go first, so that more
    // waiting posts than one run asks for take turns. Turns live for the
    // process: posts not asked yet come in an order of their own each start,
    // so that a run after a restart does not ask the same ones again.
    thread_local std::mt19937 shuffled{std::random_device{}()};
    std::shuffle(postChecks_.begin(), postChecks_.end(), shuffled);
    const auto asked = [](const PostCheck& check) {
        std::uint64_t turn = std::numeric_limits<std::uint64_t>::max();
        for (const PhotoImplPtr& photo : check.photos) turn = std::min(turn, photo->pageTurn());
        return turn;
    };
    std::stable_sort(
        postChecks_.begin(), postChecks_.end(),
        [&asked](const PostCheck& a, const PostCheck& b) { return asked(a) < asked(b); });
    if (postChecks_.size() > kMaxPostChecks) postChecks_.resize(kMaxPostChecks);
    static std::atomic<std::uint64_t> turns{0};
    for (const PostCheck& check : postChecks_)
        for (const PhotoImplPtr& photo : check.photos) photo->setPageTurn(++turns);
    if (!postChecks_.empty())
        log(4, (boost::format("[InstagramParseProcess] waiting posts not listed: %1%, their pages "
                              "are asked for, query: '%2%'") %
                postChecks_.size() % query)
                   .str());
}

void InstagramParseProcess::checkNextPost() {
    if (finished_ || dead) return;
    try {
        if (controllerImpl->is_stopped()) {
            cancel();
            return;
        }
        if (postCheck_ >= postChecks_.size()) {
            afterPostChecks();
            return;
        }
        PostCheck& check = postChecks_[postCheck_];
        const boost::shared_ptr<InstagramParseProcess> self = shared_from_this();
        const auto operation = boost::make_shared<UpdateMediaInfoAsync>(
            core, controllerImpl, &check.element, &check.found, false,
            [self] { self->onPostChecked(); });
        operation->reportWord(&check.word);
        operation->start();
    } catch (...) {
        onStepException();
    }
}

void InstagramParseProcess::onPostChecked() {
    if (finished_ || dead) return;
    try {
        notePostCheck();
    } catch (...) {
        logError((boost::format("post page not used: %1%") %
                  boost::current_exception_diagnostic_information())
                     .str());
    }
    ++postCheck_;
    checkNextPost();
}

void InstagramParseProcess::notePostCheck() {
    const PostCheck& check = postChecks_[postCheck_];
    const instagram::InstagramElementDescription& answer = check.element;
    const auto gone = [this](const PhotoImplPtr& photo, const char* why) {
        saidGone_.insert(photo);
        log(4, (boost::format("[InstagramParseProcess] %1%: %2%, query: '%3%'") % why %
                photo->description().id % query)
                   .str());
    };
    const bool sidecar = boost::algorithm::iequals(answer.type_name, "GraphSidecar");
    for (const PhotoImplPtr& photo : check.photos) {
        if (check.word.notFound) {
            gone(photo, "post not found at the service");
            continue;
        }
        // A page that could not be read as the post says nothing.
        if (!check.word.read) continue;
        const auto& tagged = check.word.taggedUsers;
        if (photo->taggedPostFlag() && tagged &&
            std::find(tagged->begin(), tagged->end(), info.id) == tagged->end()) {
            gone(photo, "post no longer tags the account");
            continue;
        }
        const instagram::InstagramElementDescription* listed = nullptr;
        if (!answer.children.empty()) {
            // Met by its own id wherever the post now has it; the post's
            // row of an older program only where it can be told.
            instagram::InstagramElementDescription post = answer;
            post.id = rawId(answer.id);
            appendSiteId(post);
            const std::vector<ChildRow> rows = childRows(post);
            bool untold = false;
            for (std::size_t i = 0; i < rows.size() && !listed; ++i) {
                if (rows[i].id != photo->description().id) continue;
                if (rows[i].certain)
                    listed = &answer.children[i];
                else
                    untold = true;
            }
            if (untold) continue;
            if (!listed) {
                gone(photo, "post no longer holds the photo");
                continue;
            }
        } else if (!sidecar && photo->sidecarFlag()) {
            // The post shown as one photo: which photo it shows is told by
            // its picture alone; the others it no longer holds.
            instagram::InstagramElementDescription post = answer;
            post.id = rawId(answer.id);
            appendSiteId(post);
            if (post.post_url.empty()) post.post_url = photo->description().post_url;
            if (!shownAsOnePhoto(post)) continue;
            // Of rows that all show the picture, one holds it; the post no
            // longer holds the others.
            const std::vector<PhotoImplPtr> showing = rowsShowing(post);
            if (showing.empty() || holderOf(showing) != photo) {
                if (std::find(showing.begin(), showing.end(), photo) != showing.end())
                    missHeldByAnother(photo);
                else
                    gone(photo, "post shows another photo alone");
                continue;
            }
            listed = &answer;
        } else if (sidecar || photo->sidecarFlag()) {
            // Without its photos the page says nothing of one of them.
            continue;
        } else if (photo->ownId() == rawId(answer.id)) {
            listed = &answer;
        }
        if (!listed) continue;
        // Found at the service: earlier misses no longer count.
        if (photo->misses() > 0 && !photo->gone()) {
            photo->clearMisses();
            try {
                dataBase->updatePhotoState(photo);
            } catch (const std::exception& error) {
                logError((boost::format("photo state not stored: %1%, id: '%2%'") % error.what() %
                          photo->description().id)
                             .str());
            }
        }
        refreshWaitingPhoto(photo->description().id, *listed);
    }
}

void InstagramParseProcess::afterPostChecks() {
    checkingPosts_ = false;
    downloadUnstoredPostsFromDb();
    if (photosInProgress == 0) {
        finishWalk(pendingCode_);
        return;
    }
    log(6, (boost::format(
                "[InstagramParseProcess] coro complete, photosInProgress: %1%, query: '%2%'") %
            photosInProgress % query)
               .str());
}

}  // namespace instagram2
}  // namespace corvane
