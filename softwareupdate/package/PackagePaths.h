// Where the entries of an update package may land. Both unpackers join each
// entry name to their destination folder through this class, so a package
// can only write below that folder: names with ".." elements and empty names
// are refused, a leading separator is dropped, and no entry is written
// through a symbolic link (made by an earlier entry or found on disk) that
// leads out of the folder. Links whose target lies outside may exist; only
// writing through them is refused.
//
// A refused package (a name refused here, more output than the bounds of
// Output allow, or a write the disk does not take) leaves nothing: the
// unpacker removes what it made.
//
// Stateless apart from the destination; one object per unpacking, used by
// the unpacking thread only.
#pragma once

#include "softwareupdate/package/UnpackLimits.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace corvane {
namespace package {

// The UTF-8 text with invalid sequences left out.
std::string valid_utf8(const std::string& text);
// Each byte taken as the character of that code (Latin-1), as UTF-8.
std::string latin1_to_utf8(const std::string& text);
// "category:number", the form of error codes in the unpackers' texts.
std::string error_code_text(const std::error_code& ec);
// The name for an error text: bytes outside printable ASCII as \xNN.
std::string escaped_name(const std::string& name);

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

// What one unpacking has made and how much it may still write. The budget
// is the smaller of the byte limit and the free space (less the margin)
// found at construction (see UnpackLimits.h). Used by the unpacking thread only.
class Output {
public:
    Output(const std::filesystem::path& folder, const Limits& limits);

    // Makes `folder` with its missing parents, noting those it made.
    void make_folders(const std::filesystem::path& folder, std::error_code& ec);
    // Notes a file or link that was just made at `path`.
    void made(const std::filesystem::path& path) { made_.push_back(path); }
    // Takes `bytes` from the budget; false, with the reason in `error`, when
    // the budget cannot hold them.
    bool take(std::uint64_t bytes, std::string& error);
    // Removes everything noted, the latest first. Throws nothing.
    void remove_all() noexcept;

private:
    std::vector<std::filesystem::path> made_;
    std::uint64_t left_ = 0;
    // The refusal text, naming the bound that holds.
    std::string over_;
};

}  // namespace package
}  // namespace corvane
