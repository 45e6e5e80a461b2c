/*
 * Turns a storage folder and a subscription into wide-character paths: the subscription's own
 * folder, the story, highlights and tagged folders below it, and its thumbnail files. Those paths
 * all start from subscriptionFolderPath, so a change to the naming there moves every one of them.
 * The last two functions convert a photo path between its full form and a form relative to the
 * storage folder, and leave it alone when no storage folder is given.
 */
#include "corvane/instagram/storage_paths.h"

#include "corvane/path_utils.h"
#include "corvane/text_convert.h"
#include "corvane/utils.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>

namespace corvane {

namespace fs = boost::filesystem;

std::wstring fs_native_to_wide(const std::string& path) {
    if (path.empty()) return std::wstring();
    return fs::path(path).wstring();
}

namespace instagram2 {

namespace {

// A location keeps its query beside the display name, so two places that share a name still get
// separate folders. Display name "Old Town" with query "123" gives "Old Town (123)", and hashtag
// query "cats" gives "#cats".
std::string folderName(const SubscriptionRef& subscription) {
    switch (subscription.type) {
        case SubscriptionLocation:
            return subscription.displayName + " (" + subscription.query + ")";
        case SubscriptionHashtag:
            return "#" + subscription.query;
        default:
            return subscription.query;
    }
}

// `folder` + "/" + `name`, lexically normalised.
std::wstring joinNormal(const std::wstring& folder, const std::wstring& name) {
    // Normalising folds repeated slashes, so "/a/" and "/a" as the folder both give "/a/b" for the
    // name "b".
    return fs_native_to_wide((fs::path(folder + L"/" + name)).lexically_normal().string());
}

}  // namespace

std::wstring subscriptionFolderPath(const std::wstring& storageFolder,
                                    const SubscriptionRef& subscription) {
    // Text that is not UTF-8 converts to nothing, and make_valid_file_name
    // never gives "", "." or "..", so the name is one element below the
    // storage folder.
    const std::string utf8 = wide_to_utf8(from_utf8(folderName(subscription)));
    return joinNormal(storageFolder, utf8_to_wide(make_valid_file_name(utf8)));
}

std::wstring storiesFolderPath(const std::wstring& storageFolder,
                               const SubscriptionRef& subscription) {
    return joinNormal(subscriptionFolderPath(storageFolder, subscription), L"story");
}

std::wstring highlightsFolderPath(const std::wstring& storageFolder,
                                  const SubscriptionRef& subscription) {
    return joinNormal(subscriptionFolderPath(storageFolder, subscription), L"highlights");
}

std::wstring taggedFolderPath(const std::wstring& storageFolder,
                              const SubscriptionRef& subscription) {
    return joinNormal(subscriptionFolderPath(storageFolder, subscription), L"tagged");
}

std::wstring thumbnailFilePath(const std::wstring& storageFolder,
                               const SubscriptionRef& subscription, const std::wstring& fileName) {
    // A slash in the file name would open a subfolder, so "a/b.jpg" becomes ".thumb.a_b.jpg".
    std::wstring name = L".thumb." + fileName;
    std::replace(name.begin(), name.end(), L'/', L'_');
    return joinNormal(subscriptionFolderPath(storageFolder, subscription), name);
}

std::wstring absolutePhotoPath(const boost::optional<std::wstring>& storageFolder,
                               const std::wstring& storedPath) {
    if (!storageFolder) return storedPath;
    const fs::path stored(storedPath);
    // "/a/b.jpg" has a root directory and is returned as stored; "a/b.jpg" has none and is placed
    // below the storage folder.
    if (stored.has_root_directory()) return storedPath;
    return fs_native_to_wide((fs::path(*storageFolder) / stored).string());
}

std::wstring relativePhotoPath(const boost::optional<std::wstring>& storageFolder,
                               const std::wstring& path) {
    if (!storageFolder) return path;
    // A path without a root directory is taken as relative already and comes back unchanged.
    if (!fs::path(path).has_root_directory()) return path;
    return fs_relative_path(*storageFolder, path);
}

}  // namespace instagram2
}  // namespace corvane
