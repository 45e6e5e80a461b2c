// Outside ids through the import's naming: a post's, story's or owner's id
// into the stored id and the file name, and an account's query into its
// folders. Input: one choice byte (subscription type, story or highlight,
// with a post time), then lines: the element's id, the owner's id, the
// query, the display name and a second post id.
//
// Checked: every name stays one element directly inside its folder (no
// separator, no "." or "..", no control character); a stored path read
// back from the database form is the path it came from; the stored id
// keeps the owner's suffix rules and never gives two posts of one owner
// the same id; a file name made again from itself does not change.
#include "corvane/instagram/storage_paths.h"
#include "corvane/instagram2/parse_process.h"
#include "corvane/text_convert.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/system/system_error.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;
namespace ig2 = corvane::instagram2;
using corvane::instagram::InstagramElementDescription;

void check(bool holds) {
    if (!holds) std::abort();
}

std::vector<std::string> lines(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            out.emplace_back();
        else
            out.back() += static_cast<char>(data[i]);
    }
    out.resize(5);
    return out;
}

// One plain element of a folder: no separator, control character, "." or
// "..".
bool plainName(const std::string& name) {
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
    }
    return name != "." && name != "..";
}

// `path` names a single element directly inside `folder`.
bool directlyInside(const std::wstring& path, const std::wstring& folder) {
    const fs::path p(path);
    return p.parent_path() == fs::path(folder) && p.has_filename() &&
           plainName(p.filename().string()) && !p.filename().empty();
}

void checkStoredId(const InstagramElementDescription& element, const std::string& owner,
                   const std::string& otherId) {
    const std::string stored = ig2::storedElementId(element, owner);
    const std::string suffix = "_" + owner;
    if (element.id.find('_') == std::string::npos) check(stored == element.id + suffix);
    const bool post = !element.isStory() && !element.isHighlight();
    if (!post) {
        // Stories and highlights come with their owner in the id.
        if (element.id.find('_') != std::string::npos) check(stored == element.id);
        return;
    }
    if (owner.empty()) return;
    check(boost::algorithm::ends_with(stored, suffix) ||
          (element.id.find('_') != std::string::npos && stored == element.id));
    InstagramElementDescription other;
    other.id = otherId;
    if (other.id != element.id) check(ig2::storedElementId(other, owner) != stored);
}

void checkFileName(InstagramElementDescription element) {
    const std::string name = corvane::wide_to_utf8(ig2::elementFileName(element));
    check(plainName(name));
    // The date in front and the id cut to 150 bytes.
    check(name.size() <= 20 + 150);
    check(!name.empty() || element.id.empty());
    // Without a date, the name made from a name is that name.
    element.taken_at = boost::none;
    const std::string plain = corvane::wide_to_utf8(ig2::elementFileName(element));
    element.id = plain;
    check(corvane::wide_to_utf8(ig2::elementFileName(element)) == plain);
}

void checkFolders(const ig2::SubscriptionRef& ref, const std::wstring& fileName) {
    const std::wstring storage = L"/home/user/Pictures/Import";
    const std::wstring folder = ig2::subscriptionFolderPath(storage, ref);
    check(directlyInside(folder, storage));
    for (const std::wstring& inner :
         {ig2::storiesFolderPath(storage, ref), ig2::highlightsFolderPath(storage, ref),
          ig2::taggedFolderPath(storage, ref), ig2::thumbnailFilePath(storage, ref, fileName)})
        check(directlyInside(inner, folder));
    const std::wstring thumbnails = ig2::thumbnailFilePath(storage, ref, fileName);
    check(directlyInside(thumbnails + L"/" + fileName + L".jpg", thumbnails));
    // A photo as the import names it, stored relative and read back.
    const std::wstring media = folder + L"/" + fileName + L".jpg";
    const std::wstring stored = ig2::relativePhotoPath(storage, media);
    check(!fs::path(stored).has_root_directory());
    check(ig2::absolutePhotoPath(storage, stored) == media);
    check(ig2::relativePhotoPath(storage, ig2::absolutePhotoPath(storage, stored)) == stored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t choice = data[0];
    const std::vector<std::string> field = lines(data + 1, size - 1);

    InstagramElementDescription element;
    element.id = field[0];
    if (choice & 0x08) element.is_story = true;
    if (choice & 0x10) element.is_highlight = true;
    // A post time within the years a file name can show.
    if (choice & 0x20) element.taken_at = 1500000000 + 3600 * static_cast<std::int64_t>(choice);
    checkStoredId(element, field[1], field[4]);
    checkFileName(element);

    const ig2::SubscriptionRef ref{choice & 0x07, field[2], field[3]};
    try {
        checkFolders(ref, ig2::elementFileName(element));
    } catch (const boost::system::system_error&) {
        // A name the environment's encoding cannot hold: refused, not
        // placed elsewhere.
    }
    return 0;
}
