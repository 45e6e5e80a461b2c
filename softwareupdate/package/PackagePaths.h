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
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>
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
    // folder entry, `path` itself). A link standing at `path` is replaced,
    // never written through (Output::create_file). Returns the error text,
    // empty on success. Throws filesystem_error as `contains` does.
    std::string prepare(const std::filesystem::path& path, bool folder_entry) const;

private:
    std::filesystem::path folder_;  // as given, made absolute
    std::filesystem::path root_;    // with its links resolved
};

// A file opened for writing by Output::create_file. Closed unchecked when
// dropped; close() says whether every byte reached the file.
class OutputFile {
public:
    explicit OutputFile(std::FILE* file = nullptr) : file_(file) {}
    ~OutputFile();
    OutputFile(OutputFile&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;

    std::FILE* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }
    // Flushes and closes; false, with errno set, when either fails (a full
    // disk can first show here).
    bool close();
    // Closes without looking at the outcome.
    void abandon();

private:
    std::FILE* file_;
};

// What one unpacking has made and how much it may still write: at most the
// byte limit in all, and no write that leaves less than the margin free on
// the destination's file system, the free space being read again as the
// unpacking goes (see UnpackLimits.h). Only what this run's own creation
// calls made is noted; an entry that stood where a file or link is written
// is set aside first and put back when the package is refused. Used by the
// unpacking thread only.
class Output {
public:
    Output(const std::filesystem::path& folder, const Limits& limits);
    // The run's outcome stands: what was set aside is dropped.
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Makes `folder` with its missing parents, one level at a time, noting
    // those its own calls made.
    void make_folders(const std::filesystem::path& folder, std::error_code& ec);
    // A new file at `path`, made by this call (an earlier entry there is
    // set aside, or removed when this run made it). Empty with `ec` set
    // when it cannot be made.
    OutputFile create_file(const std::filesystem::path& path, std::error_code& ec);
    // A new symbolic link at `path` to `target`, made as create_file makes
    // a file.
    void create_link(const std::string& target, const std::filesystem::path& path,
                     std::error_code& ec);
    // Takes `bytes` from the budget; false, with the reason in `error`, when
    // the budget or the free space cannot hold them.
    bool take(std::uint64_t bytes, std::string& error);
    // The text for a write that failed with `error_number`: the free-space
    // refusal for a full disk, else `otherwise`.
    std::string write_failure(int error_number, const std::string& otherwise) const;
    // Removes what this run made, the latest first, and puts back what it
    // set aside. A folder is removed only when empty, an entry only while
    // it is still the one made. Throws nothing.
    void remove_all() noexcept;

private:
    struct Made {
        std::filesystem::path path;
        std::uint64_t device;
        std::uint64_t inode;
        bool folder;
    };
    bool set_aside(const std::filesystem::path& path, std::error_code& ec);
    void note(const std::filesystem::path& path, bool folder);
    std::string over_free_space(std::uint64_t free) const;

    std::filesystem::path folder_;
    std::vector<Made> made_;
    std::set<std::filesystem::path> made_paths_;
    // Entries that stood in the way: where they were and where they wait.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> aside_;
    std::uint64_t limit_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t margin_ = 0;
};

}  // namespace package
}  // namespace corvane
