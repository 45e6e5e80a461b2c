// Names for new files: cleaning user-supplied names, random names, dotted
// extensions, keeping a path within the length limit, free numbered variants
// ("clip.mp4", "clip (2).mp4", ...) and temporary ".part" names.
//
// Cleaning works on wide text; directories and results are native paths.
// The regular expressions run guarded: a failure is logged at warning and
// thrown as corvane::CurrentRegexError.
#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>

namespace corvane {

// Removes ':' and '?', turns each run of * / | " < > line feed, tab, carriage
// return and backslash into one blank, and trims white space. A step that
// would leave nothing is skipped; the result can still be empty.
std::wstring sanitize_file_name(const std::wstring& name);
std::string sanitize_file_name(const std::string& name);  // UTF-8
boost::filesystem::path sanitize_file_name(const boost::filesystem::path& name);

// A random name of 19 characters ("%%%%-%%%%-%%%%-%%%%", lower-case hex)
// with the extension; throws boost::filesystem::filesystem_error when no
// random data can be read.
boost::filesystem::path unique_path(const boost::filesystem::path& extension);

// "mp4" -> ".mp4"; an empty extension or one starting with '.' is unchanged.
std::wstring dotted_extension(const std::wstring& extension);

// Cuts `excess` + 1 units off the end of the name and appends "~"; the name
// is returned unchanged when the excess is not positive or shortening would
// not leave the first character.
std::wstring shorten_file_name(const std::wstring& name, std::int32_t excess);

// The longest path this platform accepts.
std::int32_t max_path_length();

// `path` followed by the dotted extension; the file name is shortened when
// the whole would exceed max_path_length().
boost::filesystem::path append_extension(const boost::filesystem::path& path,
                                         const boost::filesystem::path& extension);

// The first free path among "<base><ext>", "<base> (2)<ext>" ... "<base>
// (9999)<ext>" in `directory`, or the empty path when all are taken. The
// base is cleaned first; an empty base, or one that cleans to nothing, is
// replaced by a random name so the file always lands inside the directory.
boost::filesystem::path unique_file_path(const boost::filesystem::path& directory,
                                         const std::wstring& base, const std::wstring& extension);
boost::filesystem::path unique_file_path(const boost::filesystem::path& directory,
                                         const std::string& base, const std::string& extension);

// "<target>.<19 random characters>.part" beside the target (in the system's
// temporary directory when that path would be too long). A target name that
// cleans to nothing gets a random stem.
boost::filesystem::path temp_part_file_name(const boost::filesystem::path& target);

}  // namespace corvane
