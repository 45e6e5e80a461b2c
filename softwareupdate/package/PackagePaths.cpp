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

}  // namespace package
}  // namespace corvane
