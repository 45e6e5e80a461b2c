// Where the import's files lie below the storage folder, and the hashtags of
// a caption: the few answers of the service layer that the model and the
// database need, kept behind these calls.
#pragma once

#include "corvane/instagram2/picloom_core.h"
#include "corvane/instagram2/subscription.h"

#include <string>
#include <vector>

namespace corvane {
namespace instagram2 {
namespace seam {

// A path with a root directory unchanged; any other appended to the core's
// storage folder; unchanged without a core.
std::wstring absolutePath(const PicloomCorePtr& core, const std::wstring& path);
// A path with a root directory made relative to the core's storage folder;
// any other unchanged; unchanged without a core.
std::wstring relativePath(const PicloomCorePtr& core, const std::wstring& path);
// The subscription's own folder below the storage folder.
std::wstring subscriptionFolder(const std::wstring& storageFolder,
                                const SubscriptionImplPtr& subscription);
// The hashtags of a text, without their "#", in order of appearance.
std::vector<std::wstring> hashtags(const std::wstring& text);

}  // namespace seam
}  // namespace instagram2
}  // namespace corvane
