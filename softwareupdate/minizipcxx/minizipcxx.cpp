#include "softwareupdate/minizipcxx/minizipcxx.h"

#include "softwareupdate/package/PackagePaths.h"

#include <minizip/unzip.h>
#include <boost/format.hpp>

#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace corvane {
namespace minizipcxx {

namespace {

namespace fs = std::filesystem;

constexpr int name_buffer_size = 1024;
constexpr int block_size = 8192;
constexpr uLong utf8_name_flag = 0x800;

// minizip's file functions over C streams, 64-bit offsets.
voidpf ZCALLBACK open_file(voidpf, const void* filename, int mode) {
    const char* fopen_mode = nullptr;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        fopen_mode = "rb";
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        fopen_mode = "r+b";
    else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        fopen_mode = "wb";
    if (!filename || !fopen_mode) return nullptr;
    return std::fopen(static_cast<const char*>(filename), fopen_mode);
}

uLong ZCALLBACK read_file(voidpf, voidpf stream, void* buffer, uLong size) {
    return static_cast<uLong>(std::fread(buffer, 1, size, static_cast<FILE*>(stream)));
}

uLong ZCALLBACK write_file(voidpf, voidpf stream, const void* buffer, uLong size) {
    return static_cast<uLong>(std::fwrite(buffer, 1, size, static_cast<FILE*>(stream)));
}

ZPOS64_T ZCALLBACK tell_file(voidpf, voidpf stream) {
    return static_cast<ZPOS64_T>(ftello(static_cast<FILE*>(stream)));
}

long ZCALLBACK seek_file(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    if (origin > 2) return -1;
    // The origins 0, 1, 2 are SEEK_SET, SEEK_CUR and SEEK_END here.
    return fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), origin) == 0 ? 0 : -1;
}

int ZCALLBACK close_file(voidpf, voidpf stream) {
    return std::fclose(static_cast<FILE*>(stream));
}

int ZCALLBACK error_file(voidpf, voidpf stream) {
    return std::ferror(static_cast<FILE*>(stream));
}

// minizip looks for the end record everywhere but at the very start of the
// file, so it cannot open an archive without entries: one that is nothing
// but an end record (its comment included) with no entries.
bool is_empty_archive(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return false;
    unsigned char record[22];
    if (std::fread(record, 1, sizeof record, file.get()) != sizeof record) return false;
    const auto u16 = [&](int at) { return record[at] | (record[at + 1] << 8); };
    if (record[0] != 'P' || record[1] != 'K' || record[2] != 5 || record[3] != 6) return false;
    if (u16(8) != 0 || u16(10) != 0) return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    return std::ftell(file.get()) == static_cast<long>(sizeof record) + u16(20);
}

struct ZipClose {
    void operator()(void* zip) const { unzClose(zip); }
};
using ZipPtr = std::unique_ptr<void, ZipClose>;

std::string minizip_error(int code, const char* call) {
    return (boost::format("error %1% with zipfile in %2%") % code % call).str();
}

std::string folder_error(const fs::path& folder, const std::error_code& ec) {
    return (boost::format("can't create directory '%1%', error: %2%") % folder.string() %
            package::error_code_text(ec))
        .str();
}

// The entry name as UTF-8, or empty when a name flagged as UTF-8 is not:
// leaving its bad bytes out could land two names on one file. Other names
// are kept when they read as UTF-8 and are otherwise taken byte for byte.
std::string entry_name(const std::string& bytes, uLong flags) {
    const bool valid = package::valid_utf8(bytes) == bytes;
    if (flags & utf8_name_flag) return valid ? bytes : std::string();
    return valid ? bytes : package::latin1_to_utf8(bytes);
}

class Unzipper {
public:
    Unzipper(UnzipDelegate& delegate, unzFile zip, const package::Destination& destination,
             package::Output& output)
        : delegate_(delegate), zip_(zip), destination_(destination), output_(output) {}

    int run() {
        unz_global_info64 global{};
        int r = unzGetGlobalInfo64(zip_, &global);
        if (r != UNZ_OK) return fail(minizip_error(r, "unzGetGlobalInfo"), UnzipArchiveError);
        const ZPOS64_T count = global.number_entry;
        for (ZPOS64_T i = 0; i < count;) {
            const int done = entry();
            if (done != UnzipOk) return done;
            delegate_.progress(i * 100.0 / count);
            if (delegate_.isCancelled()) return UnzipCancelled;
            ++i;
            if (i < count) {
                r = unzGoToNextFile(zip_);
                if (r != UNZ_OK)
                    return fail(minizip_error(r, "unzGoToNextFile"), UnzipArchiveError);
            }
        }
        if (count > 0) delegate_.progress(100.0);
        return UnzipOk;
    }

private:
    int fail(const std::string& text, int code) {
        delegate_.error(text);
        return code;
    }

    // A package that cannot be unpacked safely leaves nothing behind.
    int refuse(const std::string& text, int code) {
        output_.remove_all();
        return fail(text, code);
    }

    int entry() {
        unz_file_info64 info{};
        char name[name_buffer_size];
        char extra[name_buffer_size];
        const int r = unzGetCurrentFileInfo64(zip_, &info, name, sizeof name, extra, sizeof extra,
                                              nullptr, 0);
        if (r != UNZ_OK) return fail(minizip_error(r, "unzGetCurrentFileInfo"), UnzipArchiveError);
        // Such a name was cut by minizip; the entry cannot be placed.
        if (info.size_filename >= name_buffer_size)
            return refuse("refused entry name of " + std::to_string(info.size_filename) + " bytes",
                          UnzipCreateError);
        const std::string raw(name, info.size_filename);
        const std::string text = entry_name(raw, info.flag);
        if (text.empty() && !raw.empty())
            return refuse("refused entry name '" + package::escaped_name(raw) +
                              "': it is marked as UTF-8 and is not",
                          UnzipCreateError);
        std::string error;
        const fs::path path = destination_.entry_path(text, error);
        if (path.empty()) return refuse(error, UnzipCreateError);

        const char last = text.empty() ? '\0' : text.back();
        const bool folder = last == '/' || last == '\\';
        error = destination_.prepare(path, folder);
        if (!error.empty()) return refuse(error, UnzipCreateError);
        if (folder) {
            std::error_code ec;
            output_.make_folders(path, ec);
            if (ec) return fail(folder_error(path, ec), UnzipCreateError);
            return UnzipOk;
        }
        return file(path, info);
    }

    int file(const fs::path& path, const unz_file_info64& info) {
        int r = unzOpenCurrentFilePassword(zip_, nullptr);
        if (r != UNZ_OK)
            return fail(minizip_error(r, "unzOpenCurrentFilePassword"), UnzipArchiveError);
        // Closed on every path; only a completed entry's checksum verdict counts.
        struct Closer {
            unzFile zip;
            bool closed = false;
            int close() {
                closed = true;
                return unzCloseCurrentFile(zip);
            }
            ~Closer() {
                if (!closed) unzCloseCurrentFile(zip);
            }
        } entry{zip_};

        // The folders on the way are made first, so that they are noted
        // (opening would make them too).
        const fs::path parent = path.parent_path();
        if (!fs::is_directory(parent)) {
            std::error_code ec;
            output_.make_folders(parent, ec);
            if (ec) return fail(folder_error(parent, ec), UnzipCreateError);
        }
        std::error_code ec;
        package::OutputFile out = output_.create_file(path, ec);
        if (!out) return fail("can't create file '" + path.string() + "'", UnzipCreateError);

        char block[block_size];
        std::string over;
        for (;;) {
            const int got = unzReadCurrentFile(zip_, block, sizeof block);
            if (got == 0) break;
            if (got < 0) return fail(minizip_error(got, "unzReadCurrentFile"), UnzipArchiveError);
            // A package over the bounds, or a disk that takes no more, stops
            // it: nothing of it stays, the partial file least of all.
            const bool taken = output_.take(static_cast<std::uint64_t>(got), over);
            errno = 0;
            if (!taken || std::fwrite(block, static_cast<size_t>(got), 1, out.get()) != 1) {
                const int failure = errno;
                out.abandon();
                return refuse(
                    taken ? output_.write_failure(failure, "error in writing extracted file")
                          : over,
                    UnzipWriteError);
            }
        }
        // Bytes that cannot reach the disk at the close are a failed write too.
        if (!out.close())
            return refuse(output_.write_failure(errno, "error in writing extracted file"),
                          UnzipWriteError);
        r = entry.close();
        if (r != UNZ_OK) return fail(minizip_error(r, "unzCloseCurrentFile"), UnzipArchiveError);

        const auto bits = static_cast<fs::perms>((info.external_fa >> 16) & 0777);
        fs::permissions(path, bits == fs::perms::none ? static_cast<fs::perms>(0664) : bits, ec);
        if (ec) delegate_.error("permissions error: " + ec.message());
        return UnzipOk;
    }

    UnzipDelegate& delegate_;
    unzFile zip_;
    const package::Destination& destination_;
    package::Output& output_;
};

}  // namespace

int unzip(UnzipDelegate& delegate, const std::string& archivePath, const std::string& destination,
          const package::Limits& limits) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = open_file;
    functions.zread_file = read_file;
    functions.zwrite_file = write_file;
    functions.ztell64_file = tell_file;
    functions.zseek64_file = seek_file;
    functions.zclose_file = close_file;
    functions.zerror_file = error_file;
    functions.opaque = nullptr;
    const ZipPtr zip(unzOpen2_64(archivePath.c_str(), &functions));
    if (!zip) return is_empty_archive(archivePath) ? UnzipOk : UnzipOpenError;
    try {
        const package::Destination target(destination);
        package::Output output(target.folder(), limits);
        return Unzipper(delegate, zip.get(), target, output).run();
    } catch (const std::exception& e) {
        delegate.error(e.what());
        return UnzipException;
    }
}

}  // namespace minizipcxx
}  // namespace corvane
