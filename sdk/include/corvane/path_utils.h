// Path and file-system operations over Boost.Filesystem.
//
// Every file-system error becomes a false result, so callers need no
// exception handling; create_parent_directories also logs a warning. Wide
// paths are converted to the native form by Boost.Filesystem's path
// conversion (the environment's locale): a wide path that this encoding
// cannot represent throws boost::system::system_error from the wide forms.
// Native paths are boost::filesystem::path values. Nothing here keeps state;
// results that involve relative paths depend on the current directory.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace corvane {

// True when the status (following links) is neither not-found nor an error.
bool fs_exists(const std::wstring& path);
bool fs_exists(const boost::filesystem::path& path);
bool fs_is_directory(const boost::filesystem::path& path);

// True when the directory and its parents exist afterwards (also when they
// already did); false where a file stands in the way.
bool fs_create_directories(const std::wstring& path);
// Removes a file or an empty directory; true also when nothing was there.
bool fs_remove(const std::wstring& path);

// True when `directory` exists as a directory afterwards. Logs "Cannot create
// directories: ..." at warning when it cannot be made; a directory made
// meanwhile by someone else counts as success.
bool create_parent_directories(const boost::filesystem::path& directory);

// Copies the tree under `source` into `destination` (created when missing,
// only its last level). Fails on an existing file of the same name; what was
// copied before a failure stays.
bool fs_copy_tree(const std::wstring& source, const std::wstring& destination);
bool fs_copy_tree(const boost::filesystem::path& source,
                  const boost::filesystem::path& destination);

// Renames; across file systems copies the tree and then removes the source.
// On failure the source stays in place.
bool fs_move(const std::wstring& source, const std::wstring& destination);

// True when `path` is `directory` or lies inside it, both resolved
// (canonical). Throws boost::filesystem::filesystem_error when either does
// not exist.
bool fs_is_inside(const std::wstring& directory, const std::wstring& path);
// True when `path` lies strictly inside `directory`, compared on the
// absolute, lexically normalised forms (links are not followed, the paths
// need not exist).
bool fs_is_below(const std::wstring& directory, const std::wstring& path);

// The path leading from `from` to `to`, both made absolute first; "." elements
// of `from` are skipped.
boost::filesystem::path make_relative(const boost::filesystem::path& from,
                                      const boost::filesystem::path& to);
// Appends the elements [first, last) one by one with operator/.
void append_path_elements(boost::filesystem::path& path,
                          boost::filesystem::path::const_iterator first,
                          boost::filesystem::path::const_iterator last);

// `target` relative to `base` (both made absolute, then compared lexically).
std::wstring fs_relative_path(const std::wstring& base, const std::wstring& target);
boost::filesystem::path fs_relative_path(const boost::filesystem::path& base,
                                         const boost::filesystem::path& target);
// `target` relative to the directory that holds `file`.
std::wstring fs_relative_to_parent(const std::wstring& file, const std::wstring& target);

// True when the file can be opened for writing. An existing file is left as
// it was; a file that the check itself created is removed again. Missing
// parent directories are created (and stay).
bool can_create_file(const boost::filesystem::path& path);

}  // namespace corvane
