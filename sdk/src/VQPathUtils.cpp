#include "corvane/path_utils.h"

#include "corvane/file_utils.h"
#include "corvane/http/log_format.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {

namespace fs = boost::filesystem;

namespace {

fs::path absolute_path(const fs::path& p) {
    return fs::absolute(p, fs::current_path());
}

// The first element of a relative path that is not ".", or the empty path.
fs::path first_step(const fs::path& relative) {
    for (const fs::path& element : relative) {
        if (element != ".") return element;
    }
    return fs::path();
}

// Copies one regular file's bytes and permission bits; fails when the
// target exists. Boost's copy_file is not used: on this platform it reports
// EXDEV between two file systems instead of copying, which would defeat the
// fallback of fs_move.
bool copy_regular_file(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat info {};
    if (::fstat(in, &info) != 0) {
        ::close(in);
        return false;
    }
    const int out =
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok) break;
    }
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (!ok) ::unlink(to.c_str());  // ours: O_EXCL made it
    return ok;
}

void log_cannot_create(const fs::path& directory, const std::string& reason) {
    logFormat(3, boost::format("Cannot create directories: %1%. Error: %2%") % directory.string() %
                     reason);
}

}  // namespace

bool fs_exists(const std::wstring& path) {
    return fs_exists(fs::path(path));
}

bool fs_exists(const fs::path& path) {
    try {
        return fs::exists(fs::status(path));
    } catch (...) {
        return false;
    }
}

bool fs_is_directory(const fs::path& path) {
    try {
        return fs::is_directory(fs::status(path));
    } catch (...) {
        return false;
    }
}

bool fs_create_directories(const std::wstring& path) {
    const fs::path p(path);
    boost::system::error_code ec;
    fs::create_directories(p, ec);
    return !ec;
}

bool fs_remove(const std::wstring& path) {
    const fs::path p(path);
    boost::system::error_code ec;
    fs::remove(p, ec);
    return !ec;
}

bool create_parent_directories(const fs::path& directory) {
    try {
        if (fs_exists(directory)) return fs_is_directory(directory);
        boost::system::error_code ec;
        if (fs::create_directories(directory, ec)) return true;
        if (fs_exists(directory)) return fs_is_directory(directory);
        log_cannot_create(directory, ec.message());
        return false;
    } catch (...) {
        try {
            log_cannot_create(directory, boost::current_exception_diagnostic_information(true));
        } catch (...) {
        }
        return false;
    }
}

bool fs_copy_tree(const std::wstring& source, const std::wstring& destination) {
    return fs_copy_tree(fs::path(source), fs::path(destination));
}

bool fs_copy_tree(const fs::path& source, const fs::path& destination) {
    if (!fs_exists(source)) return false;
    try {
        if (!fs::is_directory(source)) return false;
        if (!fs::exists(destination)) fs::create_directory(destination);
        for (fs::directory_iterator it(source), end; it != end; ++it) {
            const fs::path target = destination / it->path().filename();
            if (fs::is_symlink(it->symlink_status())) {
                // Links are copied as links, as a rename would keep them;
                // following one to a directory could recurse for ever.
                fs::copy_symlink(it->path(), target);
            } else if (fs::is_directory(it->status())) {
                if (!fs_copy_tree(it->path(), target)) return false;
            } else if (!copy_regular_file(it->path(), target)) {
                return false;
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool fs_move(const std::wstring& source, const std::wstring& destination) {
    const fs::path from(source);
    const fs::path to(destination);
    boost::system::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (!fs_copy_tree(from, to)) return false;
    fs::remove_all(from, ec);
    return true;
}

fs::path make_relative(const fs::path& from, const fs::path& to) {
    const fs::path f = absolute_path(from);
    const fs::path t = absolute_path(to);
    auto fi = f.begin();
    auto ti = t.begin();
    while (fi != f.end() && ti != t.end() && *fi == *ti) {
        ++fi;
        ++ti;
    }
    fs::path result;
    for (; fi != f.end(); ++fi) {
        if (*fi != ".") result /= "..";
    }
    append_path_elements(result, ti, t.end());
    return result;
}

void append_path_elements(fs::path& path, fs::path::const_iterator first,
                          fs::path::const_iterator last) {
    for (; first != last; ++first) path /= *first;
}

bool fs_is_inside(const std::wstring& directory, const std::wstring& path) {
    const fs::path d = fs::canonical(absolute_path(fs::path(directory)));
    const fs::path p = fs::canonical(absolute_path(fs::path(path)));
    // Inside exactly when the way there does not start by going up; a name
    // that merely contains ".." ("x..y") is inside.
    return first_step(make_relative(d, p)) != "..";
}

bool fs_is_below(const std::wstring& directory, const std::wstring& path) {
    // Lexical normalisation folds "b/../.." so that it cannot pass for a
    // path below the directory.
    const fs::path d = absolute_path(fs::path(directory)).lexically_normal();
    const fs::path p = absolute_path(fs::path(path)).lexically_normal();
    const fs::path step = first_step(make_relative(d, p));
    return !step.empty() && step != "..";
}

std::wstring fs_relative_path(const std::wstring& base, const std::wstring& target) {
    return fs_relative_path(fs::path(base), fs::path(target)).wstring();
}

fs::path fs_relative_path(const fs::path& base, const fs::path& target) {
    return absolute_path(target).lexically_relative(absolute_path(base));
}

std::wstring fs_relative_to_parent(const std::wstring& file, const std::wstring& target) {
    return fs_relative_path(fs::path(file).parent_path(), fs::path(target)).wstring();
}

bool can_create_file(const fs::path& path) {
    if (fs_exists(path)) {
        // Append mode asks for write access without truncating.
        const FILEPtr file = vq_fopen(path.string(), "a");
        return file && file.get();
    }
    // Exclusive creation tells a file made here from one that appeared
    // meanwhile, so only our own file is removed afterwards.
    FILEPtr file = vq_fopen(path.string(), "wx");
    if (!file || !file.get()) return false;
    file.reset();
    boost::system::error_code ec;
    fs::remove(path, ec);
    return true;
}

}  // namespace corvane
