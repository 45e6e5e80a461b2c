// Test archives for the unpackers, made in a scratch folder: 7z and ZIP
// through libarchive's writer (any names, links, stored or compressed), 7z
// with the 7-Zip command as a packager makes it, ZIP with Python's zipfile
// where libarchive refuses. Each helper fails the test with the reason when
// it cannot make the archive.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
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

// Python's zipfile, for names libarchive will not write (empty, very long)
// and entries that store no POSIX bits at all.
inline void writeZipWithPython(const std::string& path, const std::vector<ArchiveEntry>& entries) {
    nlohmann::json list = nlohmann::json::array();
    for (const ArchiveEntry& e : entries) {
        nlohmann::json entry = {{"name", e.name}, {"data", e.data}};
        entry["mode"] = e.mode < 0 ? nlohmann::json() : nlohmann::json(e.mode);
        list.push_back(entry);
    }
    const std::string spec = path + ".json";
    writeFile(spec, list.dump());
    runCommand(std::string(PYTHON_PROGRAM) + " " + quoted(MAKE_ZIP_SCRIPT) + " " + quoted(spec) +
               " " + quoted(path));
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
