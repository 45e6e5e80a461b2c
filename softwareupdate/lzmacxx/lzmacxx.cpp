#include "softwareupdate/lzmacxx/lzmacxx.h"

#include "softwareupdate/lzmacxx/SevenZipHeaders.h"
#include "softwareupdate/package/PackagePaths.h"

#include <archive.h>
#include <archive_entry.h>
#include <boost/format.hpp>

#include <locale.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

namespace corvane {
namespace lzmacxx {

namespace {

namespace fs = std::filesystem;

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// libarchive turns the archive's UTF-16 names into the thread's locale
// before it hands them out as UTF-8; under the "C" locale every name beyond
// ASCII would be lost. The unpacking thread reads them in a UTF-8 locale.
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
        if (locale_) previous_ = uselocale(locale_);
    }
    ~Utf8ThreadLocale() {
        if (!locale_) return;
        uselocale(previous_);
        freelocale(locale_);
    }
    Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
    Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

private:
    locale_t locale_;
    locale_t previous_ = nullptr;
};

// An archive opened for reading; empty with the error sent when it cannot be.
ArchivePtr open_archive(DecodeDelegate& delegate, const std::string& path) {
    ArchivePtr a(archive_read_new());
    if (!a) throw std::bad_alloc();
    archive_read_support_format_7zip(a.get());
    if (archive_read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) {
        delegate.error(
            (boost::format("Error %1% with 7z file in InFile_Open") % archive_errno(a.get()))
                .str());
        return {};
    }
    return a;
}

// The number of entries, from the headers alone: skipping an entry that was
// not read decodes nothing. -1 with the error sent when the headers are bad.
long count_entries(DecodeDelegate& delegate, archive* a) {
    long count = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF) return count;
        if (r < ARCHIVE_WARN) {
            delegate.error(
                (boost::format(
                     "Error %1% while openning archive and reading headers in SzArEx_Open") %
                 archive_errno(a))
                    .str());
            return -1;
        }
        ++count;
    }
}

int decode_error(DecodeDelegate& delegate, archive* a) {
    delegate.error(
        (boost::format("Error %1% while extracting in SzArEx_Extract") % archive_errno(a)).str());
    return ExtractArchiveError;
}

int make_folder(DecodeDelegate& delegate, package::Output& output, const fs::path& folder) {
    std::error_code ec;
    output.make_folders(folder, ec);
    if (ec) {
        delegate.error(ec.message());
        return ExtractWriteError;
    }
    return ExtractOk;
}

// A package that cannot be unpacked safely leaves nothing behind.
int refuse(DecodeDelegate& delegate, package::Output& output, const std::string& error) {
    output.remove_all();
    delegate.error(error);
    return ExtractWriteError;
}

int write_file(DecodeDelegate& delegate, archive* a, package::Output& output,
               const fs::path& path) {
    std::error_code ec;
    package::OutputFile file = output.create_file(path, ec);
    if (!file) {
        delegate.error("can't create file '" + path.string() + "'");
        return ExtractWriteError;
    }
    off_t written = 0;
    std::string over;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(a, &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        // A CRC mismatch comes back as a warning: the data is not the
        // archive's, so it counts as a failed decoding.
        if (r != ARCHIVE_OK) return decode_error(delegate, a);
        // What the file grows by, a gap before the block included. A package
        // over the bounds, or a disk that takes no more, stops it: nothing
        // of it stays, the partial file least of all.
        const la_int64_t end = offset + static_cast<la_int64_t>(size);
        const bool taken =
            offset >= 0 && end >= offset &&
            output.take(static_cast<std::uint64_t>(std::max<la_int64_t>(end - written, 0)), over);
        errno = 0;
        if (!taken || (offset != written && fseeko(file.get(), offset, SEEK_SET) != 0) ||
            (size != 0 && std::fwrite(block, 1, size, file.get()) != size)) {
            const int failure = errno;
            file.abandon();
            return refuse(
                delegate, output,
                !over.empty() ? over : output.write_failure(failure, "Write file error, line 195"));
        }
        written = std::max<off_t>(written, end);
    }
    // Bytes that cannot reach the disk at the close make the file incomplete.
    if (!file.close())
        return refuse(delegate, output, output.write_failure(errno, "Write file error, line 195"));
    return ExtractOk;
}

int make_link(DecodeDelegate& delegate, package::Output& output, const fs::path& path,
              const std::string& target) {
    std::error_code ec;
    output.create_link(target, path, ec);
    if (ec) {
        delegate.error("Can't create symlink to { " + target +
                       " }, ec = " + package::error_code_text(ec));
        return ExtractFileSystemError;
    }
    return ExtractOk;
}

// The upper half of the entry's attribute word is its POSIX mode; a mode
// without permission bits gives 0664. libarchive reports an upper half of 0
// (an archive made where there are no POSIX modes) as a file of 0666, which
// is read as such an entry too.
int set_mode(DecodeDelegate& delegate, const fs::path& path, mode_t mode) {
    // Only the permission bits: a package never makes set-id programs.
    mode_t permissions = mode & 0777;
    if (permissions == 0 || mode == (AE_IFREG | 0666)) permissions = 0664;
    std::error_code ec;
    fs::permissions(path, static_cast<fs::perms>(permissions), ec);
    if (ec) {
        delegate.error("permissions error: " + ec.message());
        return ExtractFileSystemError;
    }
    return ExtractOk;
}

int extract_entry(DecodeDelegate& delegate, archive* a, archive_entry* entry,
                  const package::Destination& destination, package::Output& output) {
    // No name at all: the stored UTF-16 name does not convert (an unpaired
    // surrogate); leaving such units out could land two names on one file.
    const char* utf8 = archive_entry_pathname_utf8(entry);
    if (!utf8) return refuse(delegate, output, "refused entry name: it is not valid UTF-16");
    std::string error;
    const fs::path path = destination.entry_path(utf8, error);
    if (path.empty()) return refuse(delegate, output, error);
    const auto type = archive_entry_filetype(entry);
    error = destination.prepare(path, type == AE_IFDIR);
    if (!error.empty()) return refuse(delegate, output, error);
    if (type == AE_IFDIR) return make_folder(delegate, output, path);
    if (!fs::exists(path.parent_path())) {
        const int made = make_folder(delegate, output, path.parent_path());
        if (made != ExtractOk) return made;
    }
    if (type == AE_IFLNK) {
        const char* target = archive_entry_symlink_utf8(entry);
        return make_link(delegate, output, path, target ? target : "");
    }
    const int written = write_file(delegate, a, output, path);
    if (written != ExtractOk) return written;
    return set_mode(delegate, path, archive_entry_mode(entry));
}

int extract_all(DecodeDelegate& delegate, const std::string& archivePath,
                const std::string& destinationFolder, const package::Limits& limits) {
    long count = 0;
    {
        const ArchivePtr headers = open_archive(delegate, archivePath);
        if (!headers) return ExtractArchiveError;
        // Before libarchive reads any header: it sizes buffers from them.
        // An unreadable one gets libarchive's code for a bad file format.
        const HeaderCheck declared = check_headers(archivePath, limits);
        if (declared.verdict == HeaderCheck::Unreadable) {
            delegate.error((boost::format("Error %1% while openning archive and reading headers "
                                          "in SzArEx_Open") %
                            EILSEQ)
                               .str());
            return ExtractArchiveError;
        }
        if (declared.verdict == HeaderCheck::OverLimits) {
            delegate.error(declared.text);
            return ExtractWriteError;
        }
        count = count_entries(delegate, headers.get());
        if (count < 0) return ExtractArchiveError;
    }
    if (count == 0) return ExtractOk;

    const package::Destination destination(destinationFolder);
    package::Output output(destination.folder(), limits);
    const ArchivePtr a = open_archive(delegate, archivePath);
    if (!a) return ExtractArchiveError;
    for (long i = 0; i < count; ++i) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r < ARCHIVE_WARN || r == ARCHIVE_EOF) return decode_error(delegate, a.get());
        const int done = extract_entry(delegate, a.get(), entry, destination, output);
        if (done != ExtractOk) return done;
        delegate.progress((i + 1) * 100.0 / count);
        if (delegate.isCancelled()) return ExtractCancelled;
    }
    return ExtractOk;
}

}  // namespace

int extract(DecodeDelegate& delegate, const std::string& archivePath,
            const std::string& destination, const package::Limits& limits) {
    const Utf8ThreadLocale utf8;
    try {
        return extract_all(delegate, archivePath, destination, limits);
    } catch (const std::bad_alloc&) {
        delegate.error("Error alloc memory in SzAlloc, line 146");
        return ExtractNoMemory;
    } catch (const std::exception& e) {
        delegate.error(e.what());
        return ExtractFileSystemError;
    }
}

}  // namespace lzmacxx
}  // namespace corvane
