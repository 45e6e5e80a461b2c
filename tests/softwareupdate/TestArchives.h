// Test archives for the unpackers, made in a scratch folder: 7z and ZIP
// through libarchive's writer (any names, links, stored or compressed), 7z
// with the 7-Zip command as a packager makes it, ZIP byte by byte where
// libarchive refuses. Each helper fails the test with the reason when
// it cannot make the archive.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace softwareupdate_test {

struct ArchiveEntry {
    enum Kind { File, Folder, Link };
    std::string name;
    // File content, or a link's target.
    std::string data;
    Kind kind = File;
    // Permission bits; -1 stores none (a 7z entry then stores 0).
    int mode = 0644;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs a shell command line (arguments quoted by the caller) and fails the
// test with its output when it does not end with 0.
inline void runCommand(const std::string& command) {
    const std::string line = command + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(line.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe) << command;
    std::string output;
    char buffer[512];
    while (const size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
    const int status = pclose(pipe.release());
    ASSERT_EQ(status, 0) << command << "\n" << output;
}

inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Writes the entries with libarchive's writer in `format` ("7zip" or "zip");
// stored: no compression, so the entries' bytes appear as they are in the file.
inline void writeArchive(const char* format, const std::string& path,
                         const std::vector<ArchiveEntry>& entries, bool stored) {
    // The writer turns names into UTF-16 (7z) through the thread's locale.
    const std::unique_ptr<std::remove_pointer_t<locale_t>, void (*)(locale_t)> utf8(
        newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr), freelocale);
    ASSERT_TRUE(utf8);
    const locale_t previous = uselocale(utf8.get());
    const std::unique_ptr<void, std::function<void(void*)>> restore(
        utf8.get(), [previous](void*) { uselocale(previous); });

    std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    ASSERT_EQ(archive_write_set_format_by_name(a.get(), format), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_format_option(a.get(), format, "compression",
                                              stored ? "store" : "deflate"),
              ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a.get(), path.c_str()), ARCHIVE_OK);
    for (const ArchiveEntry& e : entries) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                       archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), e.name.c_str());
        const bool file = e.kind == ArchiveEntry::File;
        archive_entry_set_filetype(entry.get(), e.kind == ArchiveEntry::Folder ? AE_IFDIR
                                                : e.kind == ArchiveEntry::Link ? AE_IFLNK
                                                                               : AE_IFREG);
        archive_entry_set_perm(entry.get(), e.mode < 0 ? 0 : e.mode);
        if (e.kind == ArchiveEntry::Link)
            archive_entry_set_symlink_utf8(entry.get(), e.data.c_str());
        archive_entry_set_size(entry.get(), file ? static_cast<la_int64_t>(e.data.size()) : 0);
        ASSERT_EQ(archive_write_header(a.get(), entry.get()), ARCHIVE_OK)
            << archive_error_string(a.get());
        if (file && !e.data.empty()) {
            ASSERT_EQ(archive_write_data(a.get(), e.data.data(), e.data.size()),
                      static_cast<la_ssize_t>(e.data.size()));
        }
    }
    ASSERT_EQ(archive_write_close(a.get()), ARCHIVE_OK) << archive_error_string(a.get());
}

inline void write7z(const std::string& path, const std::vector<ArchiveEntry>& entries,
                    bool stored = false) {
    writeArchive("7zip", path, entries, stored);
}

// Links are written as files holding the target: ZIP links are not unpacked as links.
inline void writeZip(const std::string& path, const std::vector<ArchiveEntry>& entries,
                     bool stored = false) {
    writeArchive("zip", path, entries, stored);
}

// A ZIP archive of stored files written byte by byte, for what libarchive
// will not write: any name bytes (empty, very long, not UTF-8, with or
// without the UTF-8 flag) and entries made on a system without POSIX modes
// (mode -1). flags: the general-purpose flags of every entry.
inline void writeRawZip(const std::string& path, const std::vector<ArchiveEntry>& entries,
                        unsigned flags = 0) {
    std::string local, central;
    const auto u16 = [](std::string& out, unsigned v) {
        out += static_cast<char>(v & 0xff);
        out += static_cast<char>((v >> 8) & 0xff);
    };
    const auto u32 = [&](std::string& out, unsigned long v) {
        u16(out, v & 0xffff);
        u16(out, (v >> 16) & 0xffff);
    };
    for (const ArchiveEntry& e : entries) {
        const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                        static_cast<uInt>(e.data.size()));
        const unsigned long offset = local.size();
        u32(local, 0x04034b50);
        for (unsigned v : {10u, flags, 0u, 0u, 0x5021u})
            u16(local, v);  // version, flags, stored, time, date
        u32(local, crc);
        u32(local, e.data.size());
        u32(local, e.data.size());
        u16(local, static_cast<unsigned>(e.name.size()));
        u16(local, 0);
        local += e.name + e.data;

        u32(central, 0x02014b50);
        u16(central, e.mode < 0 ? 10u : (3u << 8) | 30u);  // made by MS-DOS, or Unix
        for (unsigned v : {10u, flags, 0u, 0u, 0x5021u}) u16(central, v);
        u32(central, crc);
        u32(central, e.data.size());
        u32(central, e.data.size());
        u16(central, static_cast<unsigned>(e.name.size()));
        for (unsigned v : {0u, 0u, 0u, 0u}) u16(central, v);  // extra, comment, disk, internal
        u32(central, e.mode < 0 ? 0ul : (0100000ul | static_cast<unsigned long>(e.mode)) << 16);
        u32(central, offset);
        central += e.name;
    }
    std::string end;
    u32(end, 0x06054b50);
    u16(end, 0);
    u16(end, 0);
    u16(end, static_cast<unsigned>(entries.size()));
    u16(end, static_cast<unsigned>(entries.size()));
    u32(end, central.size());
    u32(end, local.size());
    u16(end, 0);
    writeFile(path, local + central + end);
}

// A 7z archive of stored files written byte by byte, for names libarchive
// will not write: each name is given as UTF-16 code units, unpaired
// surrogates included. declared: the size the header gives the last file
// (0: its own); links: every file is marked as a symbolic link; packed: the
// size the header gives the packed stream (0: its own).
inline void writeRaw7z(const std::string& path,
                       const std::vector<std::pair<std::u16string, std::string>>& files,
                       unsigned long long declared = 0, bool links = false,
                       unsigned long long packedSize = 0) {
    std::string header, packed;
    const auto byte = [&](unsigned v) { header += static_cast<char>(v); };
    // A 7z number: 0xff and eight bytes, little-endian.
    const auto number = [&](unsigned long long v) {
        byte(0xff);
        for (int i = 0; i < 8; ++i) byte((v >> (8 * i)) & 0xff);
    };
    for (const auto& file : files) packed += file.second;
    const unsigned long long unpacked = declared == 0 || files.empty()
                                            ? packed.size()
                                            : packed.size() - files.back().second.size() + declared;
    byte(0x01);  // header
    byte(0x04);  // main streams
    byte(0x06);  // pack info: one stream at 0
    number(0);
    number(1);
    byte(0x09);
    number(packedSize ? packedSize : packed.size());
    byte(0x00);
    byte(0x07);  // unpack info: one folder, one copy coder
    byte(0x0b);
    number(1);
    byte(0x00);
    number(1);
    byte(0x01);
    byte(0x00);
    byte(0x0c);
    number(unpacked);
    byte(0x00);
    byte(0x08);  // sub-streams: one per file
    byte(0x0d);
    number(files.size());
    byte(0x09);
    for (size_t i = 0; i + 1 < files.size(); ++i) number(files[i].second.size());
    byte(0x00);
    byte(0x00);
    byte(0x05);  // files: their names
    number(files.size());
    std::string names;
    for (const auto& file : files) {
        for (const char16_t unit : file.first + u'\0') {
            names += static_cast<char>(unit & 0xff);
            names += static_cast<char>(unit >> 8);
        }
    }
    byte(0x11);
    number(names.size() + 1);
    byte(0x00);
    header += names;
    if (links) {
        byte(0x15);  // attributes: all given, a link's mode above the Unix flag
        number(2 + 4 * files.size());
        byte(0x01);
        byte(0x00);
        for (size_t i = 0; i < files.size(); ++i) {
            const unsigned long long attribute = 0x8000u | (0120777ull << 16);
            for (int b = 0; b < 4; ++b) byte((attribute >> (8 * b)) & 0xff);
        }
    }
    byte(0x00);
    byte(0x00);

    std::string start;
    const auto le = [&](std::string& out, unsigned long long v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    const auto crc = [](const std::string& bytes) {
        return crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                     static_cast<uInt>(bytes.size()));
    };
    le(start, packed.size(), 8);
    le(start, header.size(), 8);
    le(start, crc(header), 4);
    std::string signature("7z\xbc\xaf\x27\x1c\x00\x04", 8);
    le(signature, crc(start), 4);
    writeFile(path, signature + start + packed + header);
}

// The 7-Zip command's own archive of everything in `folder`, links kept as links.
inline void sevenZipFolder(const std::string& folder, const std::string& path) {
    runCommand("cd " + quoted(folder) + " && " + SEVEN_ZIP_PROGRAM + " a -snl -bd " + quoted(path) +
               " .");
}

// Flips every byte of the first occurrence of `marker` in the file.
inline void flipBytes(const std::string& path, const std::string& marker) {
    std::string bytes = readFile(path);
    const auto at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos) << marker << " not found in " << path;
    for (size_t i = 0; i < marker.size(); ++i) bytes[at + i] = static_cast<char>(~bytes[at + i]);
    writeFile(path, bytes);
}

}  // namespace softwareupdate_test
