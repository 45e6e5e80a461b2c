// Where the entries of an update package may land. Both unpackers join each
// entry name to their destination folder through this class, so a package
// can only write below that folder: names with ".." elements and empty names
// are refused, a leading separator is dropped, and no entry is written
// through a symbolic link (made by an earlier entry or found on disk) that
// leads out of the folder. Links whose target lies outside may exist; only
// writing through them is refused.
//
// Stateless apart from the destination; one object per unpacking, used by
// the unpacking thread only.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace corvane {
namespace package {

// The UTF-8 text with invalid sequences left out.
std::string valid_utf8(const std::string& text);
// Each byte taken as the character of that code (Latin-1), as UTF-8.
std::string latin1_to_utf8(const std::string& text);
// "category:number", the form of error codes in the unpackers' texts.
std::string error_code_text(const std::error_code& ec);

class Destination {
public:
    // folder: UTF-8; invalid sequences are skipped. The folder need not
    // exist yet. Throws std::filesystem::filesystem_error when the current
    // folder cannot be read for a relative folder.
    explicit Destination(const std::string& folder);

    const std::filesystem::path& folder() const { return folder_; }

    // The path of the entry `name` (UTF-8, cut at its first NUL) below the
    // folder, or an empty path with `error` set when the name is refused.
    std::filesystem::path entry_path(const std::string& name, std::string& error) const;

    // True when `path`, with every symbolic link of its existing part
    // followed, is the folder or lies below it. Throws filesystem_error when
    // the status of a part cannot be read.
    bool contains(const std::filesystem::path& path) const;

    // Checks that the parent of `path` resolves inside the folder (for a
    // folder entry, `path` itself) and removes a symbolic link standing at
    // `path`, so that writing there cannot reach outside. Returns the error
    // text, empty on success. Throws filesystem_error as `contains` does.
    std::string prepare(const std::filesystem::path& path, bool folder_entry) const;

private:
    std::filesystem::path folder_;  // as given, made absolute
    std::filesystem::path root_;    // with its links resolved
};

}  // namespace package
}  // namespace corvane
