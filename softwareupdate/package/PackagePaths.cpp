/*
 * Turns entry names from a package into paths below one folder and creates what lands there so
 * that it can be undone. Destination first judges a name by its text, then resolves symbolic links
 * on disk to see where the path really leads. Output makes the folders, files and links, records
 * each by device and inode, and charges the bytes against a budget. An unpacker calls entry_path,
 * then prepare, then a creating call, and take before each block it writes. On a refusal
 * remove_all undoes the run; otherwise the destructor deletes the older entries that were set
 * aside.
 */
#include "softwareupdate/package/PackagePaths.h"

#include "corvane/text_convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace corvane {
namespace package {

namespace fs = std::filesystem;

// Comparing the result with the input tells whether the text was valid, which is how the ZIP
// unpacker's entry_name uses it.
std::string valid_utf8(const std::string& text) {
    return utf32_to_utf8(utf8_to_utf32(text));
}

std::string latin1_to_utf8(const std::string& text) {
    utf32_string wide;
    wide.reserve(text.size());
    // Through unsigned char, since a signed char would turn byte 0xE9 into a huge code instead of
    // 0xE9.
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
        // Unsigned, so that the shift below gives an index from 0 to 15: byte 0xC3 becomes \xc3.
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

// A backslash counts as well, although POSIX paths split only at '/', so 'a\..\b' is refused just
// as 'a/../b' is.
bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// True when one element of the name, split at either separator, is "..".
bool climbs(const std::string& name) {
    std::size_t start = 0;
    // With <=, a name ending in a separator yields one last empty element at start == size, which
    // compare still accepts; the next step ends the loop.
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

// Compares whole elements, not characters, so /opt/app2 does not count as lying below /opt/app.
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
    // Calls that take a C string stop at the first NUL, so the name is cut there before the checks
    // and they judge the same text that is later used.
    std::string cut = name.substr(0, name.find('\0'));
    // A name that begins with a separator still lands below the folder.
    const std::size_t first = cut.find_first_not_of('/');
    // Joining an absolute path with operator/ would discard folder_ altogether. '//etc/x' becomes
    // 'etc/x', and a name of slashes alone becomes empty and is refused below.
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

// Must run anew for each entry just before it is made, because an earlier entry may have put a
// link on the way.
std::string Destination::prepare(const fs::path& path, bool folder_entry) const {
    const fs::path checked = folder_entry ? path : path.parent_path();
    if (!contains(checked))
        return "entry '" + path.string() + "' leads outside '" + folder_.string() + "'";
    return {};
}

OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
}

void OutputFile::abandon() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

bool OutputFile::close() {
    std::FILE* file = file_;
    // Given up before closing, so the destructor cannot close the stream a second time.
    file_ = nullptr;
    if (!file) return false;
    const bool flushed = std::fflush(file) == 0;
    const int flush_error = errno;
    const bool closed = std::fclose(file) == 0;
    // fclose may overwrite errno, and callers hand it to write_failure to recognise a full disk.
    if (!flushed) errno = flush_error;
    return flushed && closed;
}

namespace {

std::error_code last_error() {
    return std::error_code(errno, std::generic_category());
}

// An exhausted quota counts as a full disk.
bool is_full_disk(int error_number) {
    return error_number == ENOSPC || error_number == EDQUOT;
}

}  // namespace

Output::Output(const fs::path& folder, const Limits& limits)
    : folder_(folder), limit_(limits.max_bytes), margin_(limits.free_space_margin) {}

Output::~Output() {
    // Set aside only until the package was known good or its end came.
    for (const auto& entry : aside_) ::unlink(entry.second.c_str());
}

// Uses lstat so that a link is recorded itself, not its target. Device and inode let remove_all
// tell this entry from a later one at the same path.
void Output::note(const fs::path& path, bool folder) {
    struct stat made {};
    if (::lstat(path.c_str(), &made) != 0) return;
    made_.push_back({path, static_cast<std::uint64_t>(made.st_dev),
                     static_cast<std::uint64_t>(made.st_ino), folder});
    made_paths_.insert(path);
}

void Output::make_folders(const fs::path& folder, std::error_code& ec) {
    ec.clear();
    // The missing ones, innermost first.
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat status {};
        // A dangling link counts as present and ends the climb; mkdir below it then fails and the
        // error is reported.
        if (::lstat(at.c_str(), &status) == 0) break;
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    // Only a folder this run's own mkdir made is noted: one that another
    // process makes meanwhile is theirs.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) {
            note(*it, true);
            continue;
        }
        const std::error_code failed = last_error();
        std::error_code ignored;
        // Also met for a path with a trailing slash: '/d/a/' and its parent '/d/a' are both listed
        // as missing, the first mkdir makes the folder and the second finds it there.
        if (failed.value() == EEXIST && fs::is_directory(*it, ignored)) continue;
        ec = failed;
        return;
    }
    std::error_code status_error;
    // With nothing missing no mkdir has run, so a plain file standing at the path is only noticed
    // here.
    if (missing.empty() && !fs::is_directory(folder, status_error))
        ec = status_error ? status_error : std::make_error_code(std::errc::not_a_directory);
}

// True means the caller may go on to its creating call, not that the path is free: a folder may
// still stand there. False comes with ec set.
bool Output::set_aside(const fs::path& path, std::error_code& ec) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return true;
        ec = last_error();
        return false;
    }
    // A folder in the way is not replaced: making the entry fails.
    if (S_ISDIR(status.st_mode)) return true;
    // Nothing of the user's is lost here: whatever stood at the path before the run was set aside
    // the first time. The old record in made_ goes stale, which the inode check in remove_all
    // allows for.
    if (made_paths_.count(path)) {
        // An earlier entry of this run under the same name.
        if (::unlink(path.c_str()) == 0) return true;
        ec = last_error();
        return false;
    }
    // Kept in the same folder, so the rename stays on one file system: 'a.txt' becomes
    // '.a.txt.before-unpack-0'.
    const std::string name = "." + path.filename().string() + ".before-unpack-";
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path kept = path.parent_path() / (name + std::to_string(attempt));
        // RENAME_NOREPLACE fails with EEXIST when the name is taken, and the next number is tried.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
            aside_.emplace_back(path, kept);
            return true;
        }
        if (errno != EEXIST) break;
    }
    ec = last_error();
    return false;
}

OutputFile Output::create_file(const fs::path& path, std::error_code& ec) {
    ec.clear();
    if (!set_aside(path, ec)) return OutputFile();
    // Made here or not at all: an entry that appeared meanwhile is not
    // taken over (and no link is followed).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        ec = last_error();
        return OutputFile();
    }
    // Noted before fdopen, so the empty file can still be removed if no stream can be made for it.
    note(path, false);
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        // Taken before the descriptor is closed, as close may change errno.
        ec = last_error();
        ::close(fd);
    }
    return OutputFile(file);
}

void Output::create_link(const std::string& target, const fs::path& path, std::error_code& ec) {
    ec.clear();
    if (!set_aside(path, ec)) return;
    // symlink fails on an existing name, so nothing that appeared meanwhile is overwritten.
    if (::symlink(target.c_str(), path.c_str()) != 0) {
        ec = last_error();
        return;
    }
    note(path, false);
}

namespace {

// The free space where `folder` is or would be made; 0 when unknown.
std::uint64_t free_space(fs::path folder) {
    std::error_code ec;
    // A path that does not exist has no space figure, so the nearest existing parent is asked.
    while (!folder.empty() && !fs::exists(folder, ec)) {
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    const fs::space_info space = fs::space(folder, ec);
    // An unknown figure counts as 0, which makes take refuse any bytes.
    return ec ? 0 : space.available;
}

}  // namespace

std::string Output::over_free_space(std::uint64_t free) const {
    return "refused package: it unpacks to more than the free space allows (" +
           std::to_string(free) + " bytes free)";
}

bool Output::take(std::uint64_t bytes, std::string& error) {
    // written_ never exceeds limit_, so the subtraction cannot wrap, whereas written_ + bytes
    // could. With a limit of 100 and 90 written, 10 more pass and 11 are refused.
    if (bytes > limit_ - written_) {
        error = "refused package: it unpacks to more than " + std::to_string(limit_) + " bytes";
        return false;
    }
    // Read each time: another writer may fill the disk while this runs.
    const std::uint64_t free = free_space(folder_);
    // The first test keeps free - margin_ from wrapping. With 500 free and a margin of 200, 300
    // bytes pass and 301 are refused.
    if (free < margin_ || bytes > free - margin_) {
        error = over_free_space(free);
        return false;
    }
    written_ += bytes;
    return true;
}

std::string Output::write_failure(int error_number, const std::string& otherwise) const {
    return is_full_disk(error_number) ? over_free_space(free_space(folder_)) : otherwise;
}

void Output::remove_all() noexcept {
    // Latest first, so a folder's contents go before the folder and rmdir finds it empty.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        struct stat status {};
        // Only while it is still the entry this run made.
        if (::lstat(it->path.c_str(), &status) != 0 ||
            static_cast<std::uint64_t>(status.st_dev) != it->device ||
            static_cast<std::uint64_t>(status.st_ino) != it->inode)
            continue;
        if (it->folder)
            ::rmdir(it->path.c_str());
        else
            ::unlink(it->path.c_str());
    }
    made_.clear();
    made_paths_.clear();
    // Only after the removal, since RENAME_NOREPLACE puts an entry back only where the name is
    // free. One that cannot go back stays under its set-aside name.
    for (auto it = aside_.rbegin(); it != aside_.rend(); ++it)
        ::renameat2(AT_FDCWD, it->second.c_str(), AT_FDCWD, it->first.c_str(), RENAME_NOREPLACE);
    // Emptied so that the destructor deletes nothing after a refusal.
    aside_.clear();
}

}  // namespace package
}  // namespace corvane
