// Where the photo import keeps a subscription's files, and the two forms of
// a photo's path (stored relative to the storage folder, used absolute).
//
// Paths are wide strings; they pass through Boost.Filesystem's narrow form
// (the environment's encoding) for lexical normalisation, whose conversion
// errors propagate. Pure functions; any thread.
#pragma once

#include "corvane/instagram/service_urls.h"

#include <boost/optional.hpp>

#include <string>

namespace corvane {

// A narrow path text to wide through Boost.Filesystem's path conversion.
std::wstring fs_native_to_wide(const std::string& path);

namespace instagram2 {

// <storage>/<name>, lexically normalised. The name is "#<query>" for a
// hashtag, "<display name> (<query>)" for a location and the query
// otherwise, made a valid file name (separators and reserved characters
// become "_"); a name that is not UTF-8 or that would name the storage
// folder or its parent gets a stand-in, so the result always lies directly
// inside the storage folder.
std::wstring subscriptionFolderPath(const std::wstring& storageFolder,
                                    const SubscriptionRef& subscription);
// The "story", "highlights" and "tagged" folders inside it.
std::wstring storiesFolderPath(const std::wstring& storageFolder,
                               const SubscriptionRef& subscription);
std::wstring highlightsFolderPath(const std::wstring& storageFolder,
                                  const SubscriptionRef& subscription);
std::wstring taggedFolderPath(const std::wstring& storageFolder,
                              const SubscriptionRef& subscription);
// "<subscription folder>/.thumb.<file name>". A "/" in the file name
// becomes "_", so the thumbnail stays in the subscription folder.
std::wstring thumbnailFilePath(const std::wstring& storageFolder,
                               const SubscriptionRef& subscription, const std::wstring& fileName);

// A stored path on disk: without a storage folder, or when the path is
// absolute, the path itself; else joined to the storage folder.
std::wstring absolutePhotoPath(const boost::optional<std::wstring>& storageFolder,
                               const std::wstring& storedPath);
// The form in which a path is stored: an absolute path relative to the
// storage folder; a relative one, or any path without a folder, unchanged.
std::wstring relativePhotoPath(const boost::optional<std::wstring>& storageFolder,
                               const std::wstring& path);

}  // namespace instagram2
}  // namespace corvane
