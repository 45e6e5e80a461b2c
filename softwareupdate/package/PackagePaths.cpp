#include "softwareupdate/package/PackagePaths.h"

#include "corvane/text_convert.h"

#include <system_error>

namespace corvane {
namespace package {

namespace fs = std::filesystem;

std::string valid_utf8(const std::string& text) {
    return utf32_to_utf8(utf8_to_utf32(text));
}

std::string latin1_to_utf8(const std::string& text) {
    utf32_string wide;
    wide.reserve(text.size());
    for (const char c : text) wide.push_back(static_cast<unsigned char>(c));
    return utf32_to_utf8(wide);
}

std::string error_code_text(const std::error_code& ec) {
    return std::string(ec.category().name()) + ":" + std::to_string(ec.value());
}

std::string escaped_name(const std::string& name) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// True when one element of the name, split at either separator, is "..".
bool climbs(const std::string& name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

bool starts_with(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace

Destination::Destination(const std::string& folder)
    : folder_(fs::absolute(fs::path(valid_utf8(folder)))), root_(fs::weakly_canonical(folder_)) {}

fs::path Destination::entry_path(const std::string& name, std::string& error) const {
    std::string cut = name.substr(0, name.find('\0'));
    // A name that begins with a separator still lands below the folder.
    const std::size_t first = cut.find_first_not_of('/');
    cut.erase(0, first == std::string::npos ? cut.size() : first);
    if (cut.empty()) {
        error = "refused entry with an empty name";
        return {};
    }
    if (climbs(cut)) {
        error = "refused entry name '" + name.substr(0, name.find('\0')) + "'";
        return {};
    }
    error.clear();
    return folder_ / cut;
}

bool Destination::contains(const fs::path& path) const {
    return starts_with(fs::weakly_canonical(path), root_);
}

std::string Destination::prepare(const fs::path& path, bool folder_entry) const {
    const fs::path checked = folder_entry ? path : path.parent_path();
    if (!contains(checked))
        return "entry '" + path.string() + "' leads outside '" + folder_.string() + "'";
    if (!folder_entry && fs::is_symlink(fs::symlink_status(path))) {
        std::error_code ec;
        if (!fs::remove(path, ec) && ec) return "Remove file error, ec = " + error_code_text(ec);
    }
    return {};
}

namespace {

// The free space where `folder` is or would be made; 0 when unknown.
std::uint64_t free_space(fs::path folder) {
    std::error_code ec;
    while (!folder.empty() && !fs::exists(folder, ec)) {
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    const fs::space_info space = fs::space(folder, ec);
    return ec ? 0 : space.available;
}

}  // namespace

Output::Output(const fs::path& folder, const Limits& limits) {
    const std::uint64_t free = free_space(folder);
    const std::uint64_t usable =
        free > limits.free_space_margin ? free - limits.free_space_margin : 0;
    if (limits.max_bytes <= usable) {
        left_ = limits.max_bytes;
        over_ = "refused package: it unpacks to more than " + std::to_string(left_) + " bytes";
    } else {
        left_ = usable;
        over_ = "refused package: it unpacks to more than the free space allows (" +
                std::to_string(free) + " bytes free)";
    }
}

void Output::make_folders(const fs::path& folder, std::error_code& ec) {
    // The missing ones, outermost first.
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at));
         at = at.parent_path()) {
        missing.insert(missing.begin(), at);
        if (at == at.parent_path()) break;
    }
    fs::create_directories(folder, ec);
    for (const fs::path& made : missing) {
        if (fs::is_directory(fs::symlink_status(made))) made_.push_back(made);
    }
}

bool Output::take(std::uint64_t bytes, std::string& error) {
    if (bytes > left_) {
        left_ = 0;
        error = over_;
        return false;
    }
    left_ -= bytes;
    return true;
}

void Output::remove_all() noexcept {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        std::error_code ec;
        fs::remove_all(*it, ec);
    }
    made_.clear();
}

}  // namespace package
}  // namespace corvane
