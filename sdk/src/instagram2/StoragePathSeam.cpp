/*
 * Turns paths from absolute to storage-relative form and back, names a subscription's folder and
 * picks the hashtags out of a text. Both path conversions make the same root directory test with
 * opposite outcomes, so a path already in the wanted form comes back as it was given.
 */
#include "StoragePathSeam.h"

#include "corvane/path_utils.h"
#include "corvane/text_convert.h"
#include "corvane/utils.h"

#include <boost/filesystem/path.hpp>

#include <cwctype>

namespace corvane {
namespace instagram2 {
namespace seam {

std::wstring absolutePath(const PicloomCorePtr& core, const std::wstring& path) {
    if (!core || boost::filesystem::path(path).has_root_directory()) return path;
    return (boost::filesystem::path(core->storageFolder()) / path).wstring();
}

std::wstring relativePath(const PicloomCorePtr& core, const std::wstring& path) {
    if (!core || !boost::filesystem::path(path).has_root_directory()) return path;
    return corvane::fs_relative_path(core->storageFolder(), path);
}

std::wstring subscriptionFolder(const std::wstring& storageFolder,
                                const SubscriptionImplPtr& subscription) {
    const std::string name = corvane::make_valid_file_name(subscription->queryText());
    return (boost::filesystem::path(storageFolder) / corvane::from_utf8(name)).wstring();
}

std::vector<std::wstring> hashtags(const std::wstring& text) {
    std::vector<std::wstring> tags;
    // Each "#" starts a run of letters, digits and underscores, and an empty run adds nothing: "a
    // #b_1, ##c" gives "b_1" and "c", as the search resumes on the second of the doubled marks.
    for (std::size_t at = text.find(L'#'); at != std::wstring::npos; at = text.find(L'#', at)) {
        std::size_t end = ++at;
        while (end < text.size() && (std::iswalnum(text[end]) || text[end] == L'_')) ++end;
        if (end > at) tags.push_back(text.substr(at, end - at));
        at = end;
    }
    return tags;
}

}  // namespace seam
}  // namespace instagram2
}  // namespace corvane
