/*
 * Turns arbitrary titles into usable file names and finds paths that are not taken yet. Names are
 * cleaned first, then joined to a folder, given their extension and, where the path would exceed
 * max_path_length, shortened. Only names and paths are worked out here; no file is created, so a
 * path reported as free stays free only until someone uses it.
 */
#include "corvane/file_names.h"

#include "corvane/path_utils.h"
#include "corvane/regex.h"
#include "corvane/text_convert.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/regex.hpp>

#include <climits>

namespace corvane {

namespace fs = boost::filesystem;

namespace {

const wchar_t* const removed_pattern = L"[:?]";
// Any run of * / | " < > line feed, tab, carriage return and backslash.
const wchar_t* const blanked_pattern = L"[*/|\"<>\n\t\r\\\\]+";

std::wstring replace_all(const std::wstring& text, const std::wstring& pattern,
                         const std::wstring& with) {
    return regex_guard(pattern, [&] {
        const boost::wregex expression(pattern);
        return boost::regex_replace(text, expression, with);
    });
}

// The stem used when a name cleans to nothing, so that the file still gets a
// name of its own inside the chosen folder.
std::wstring fallback_stem() {
    // The qualifier is needed: through its path argument a bare unique_path would also find
    // Boost's function and be ambiguous.
    return corvane::unique_path(fs::path()).wstring();
}

}  // namespace

// Example: "a: b?/c" loses : and ? to become "a b/c", then "a b c". The result can be empty: "***"
// turns into one space, which trim removes, so callers need a fallback.
std::wstring sanitize_file_name(const std::wstring& name) {
    std::wstring step1 = replace_all(name, removed_pattern, L"");
    // A name made up only of : and ? keeps them rather than vanishing.
    if (step1.empty()) step1 = name;
    std::wstring step2 = replace_all(step1, blanked_pattern, L" ");
    if (step2.empty()) step2 = step1;
    boost::algorithm::trim(step2);
    return step2;
}

std::string sanitize_file_name(const std::string& name) {
    return wide_to_utf8(sanitize_file_name(utf8_to_wide(name)));
}

fs::path sanitize_file_name(const fs::path& name) {
    return fs::path(sanitize_file_name(name.wstring()));
}

fs::path unique_path(const fs::path& extension) {
    // Boost replaces each % with a random hexadecimal digit. The result is a bare name without a
    // folder, and is not checked against existing files.
    fs::path name = fs::unique_path("%%%%-%%%%-%%%%-%%%%");
    if (!extension.empty()) name.replace_extension(extension);
    return name;
}

std::wstring dotted_extension(const std::wstring& extension) {
    if (extension.empty() || extension[0] == L'.') return extension;
    return L"." + extension;
}

// Cuts excess characters plus one more, to make room for the "~". With "abcdefgh" and an excess of
// 3, keep is 8 - 4 = 4 and the result "abcd~" is 3 shorter. A name too short for the cut comes
// back unchanged.
std::wstring shorten_file_name(const std::wstring& name, std::int32_t excess) {
    if (excess <= 0 || name.empty()) return name;
    const auto is_high_surrogate = [](wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; };
    // A leading surrogate pair counts as one character, so at least both its halves must remain.
    const std::int64_t first = is_high_surrogate(name[0]) ? 2 : 1;
    const std::int64_t keep =
        static_cast<std::int64_t>(name.size()) - (static_cast<std::int64_t>(excess) + 1);
    if (keep < first) return name;
    std::wstring result = name.substr(0, static_cast<std::size_t>(keep));
    // The cut may fall inside a pair; the orphaned first half is dropped too.
    if (is_high_surrogate(result.back())) result.pop_back();
    return result + L"~";
}

std::int32_t max_path_length() {
    return INT32_MAX;
}

// Adds the extension without replacing one already there: "a.b" with "mp3" gives "a.b.mp3". Only
// the file name is ever shortened, never the folder.
fs::path append_extension(const fs::path& path, const fs::path& extension) {
    // 64-bit: the sum of two lengths near the limit must not overflow.
    const std::int64_t excess = static_cast<std::int64_t>(extension.string().size()) +
                                static_cast<std::int64_t>(path.string().size()) - max_path_length();
    const std::wstring dotted = dotted_extension(extension.wstring());
    if (excess <= 0) return fs::path(path.wstring() + dotted);
    const std::int32_t cut = excess > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(excess);
    return path.parent_path() /
           fs::path(shorten_file_name(path.filename().wstring(), cut) + dotted);
}

fs::path unique_file_path(const fs::path& directory, const std::wstring& base,
                          const std::wstring& extension) {
    const std::wstring dotted = dotted_extension(extension);
    std::wstring name = base.empty() ? std::wstring() : sanitize_file_name(base);
    if (name.empty()) name = fallback_stem();

    const fs::path folder = fs::absolute(directory, fs::current_path());
    // A cleaned name holds no slash, so it cannot be absolute or lead into another folder.
    const fs::path stem = fs::absolute(fs::path(name), folder);
    fs::path candidate = append_extension(stem, fs::path(dotted));
    if (!fs_exists(candidate)) return candidate;

    // Numbering starts at 2 because the plain name counts as the first: "song.mp3", then "song
    // (2).mp3". When all numbers up to 9999 are taken the result is an empty path, which callers
    // must check for.
    for (int i = 2; i <= 9999; ++i) {
        const std::wstring suffix = L" (" + std::to_wstring(i) + L")";
        const std::int64_t excess = static_cast<std::int64_t>(suffix.size()) +
                                    static_cast<std::int64_t>(stem.string().size()) -
                                    max_path_length();
        const std::wstring numbered =
            excess <= 0
                ? name
                : shorten_file_name(
                      name, excess > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(excess));
        candidate = fs::absolute(fs::path(numbered + suffix + dotted), folder);
        if (!fs_exists(candidate)) return candidate;
    }
    return fs::path();
}

fs::path unique_file_path(const fs::path& directory, const std::string& base,
                          const std::string& extension) {
    return unique_file_path(directory, utf8_to_wide(base), utf8_to_wide(extension));
}

// Puts the temporary file in the target's folder under its cleaned name with a random tail, so
// "song.mp3" becomes something like "song.mp3.1a2b-3c4d-5e6f-7a8b.part".
fs::path temp_part_file_name(const fs::path& target) {
    fs::path name = sanitize_file_name(target.filename());
    if (name.empty()) name = fs::path(fallback_stem());
    const fs::path suffix = fs::path(".") += corvane::unique_path(fs::path(".part"));
    fs::path temp = fs::absolute(name, target.parent_path());
    if (static_cast<std::int64_t>(suffix.string().size()) +
            static_cast<std::int64_t>(temp.string().size()) >
        max_path_length()) {
        // The target's folder would make the path too long, so the system's temporary folder is
        // used; the file may then be on another file system than the target.
        temp = fs::absolute(name, fs::temp_directory_path());
    }
    return append_extension(temp, suffix);
}

}  // namespace corvane
