/*
 * Runs the EXIF editor over generated JPEGs and reads the outcome back in independent ways: a
 * hand-written TIFF walk, libexif and the exiftool program. The raw walk and libexif both start
 * from the payload that app1_payload cuts out of the JPEG; exiftool reads the saved file. A
 * typical test loads a photo, calls setters, then takes the new JPEG from data() or save(). The
 * raw walk proves stored bytes, formats and zero counts, libexif proves how many entries there
 * are, and exiftool proves that another reader understands them. Failure tests check error texts
 * and that files on disk stay as they were.
 */
#include <corvane/image/exif_edit.h>

#include "JpegToolsTestSupport.h"

#include <libexif/exif-content.h>
#include <libexif/exif-data.h>
#include <libexif/exif-entry.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include <signal.h>
#include <sys/resource.h>

using corvane::image::ExifEdit;
using namespace jpeg_tools_test;

namespace {

// The payload of the first APP1 segment, read by an independent walk.
bytes_t app1_payload(const bytes_t& jpeg) {
    // Starts after the two-byte start-of-image marker. The walk ends at 0xDA, start of scan,
    // because compressed data follows it and can no longer be stepped over by segment lengths.
    std::size_t p = 2;
    while (p + 3 < jpeg.size() && jpeg[p] == 0xFF && jpeg[p + 1] != 0xDA) {
        const std::size_t length = (std::size_t(jpeg[p + 2]) << 8) | jpeg[p + 3];
        // The length field counts its own two bytes but not the marker, so a length of 16 gives 14
        // payload bytes, from p + 4 up to p + 18.
        if (jpeg[p + 1] == 0xE1)
            return bytes_t(jpeg.begin() + p + 4, jpeg.begin() + p + 2 + length);
        p += 2 + length;
    }
    // Empty stands for no APP1 segment: stored_exif turns it into a null pointer and
    // find_raw_entry into found == false.
    return {};
}

// The EXIF block of a JPEG as stored: libexif is told to keep tags it does
// not know in an IFD (the XP tags) and to fix nothing.
exif_ptr stored_exif(const bytes_t& jpeg) {
    const bytes_t payload = app1_payload(jpeg);
    if (payload.empty()) return nullptr;
    exif_ptr exif(exif_data_new());
    // Both options must be cleared before the load, since libexif applies them while it parses.
    // Left on, they could drop or add entries and falsify the entry counts.
    exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif.get(), payload.data(), static_cast<unsigned>(payload.size()));
    return exif;
}

// One IFD entry as stored in the TIFF structure of an APP1 payload, read
// without libexif (which skips entries of count 0 when it loads).
struct raw_entry {
    // found may be true while bytes is empty, either for a count of 0 or for a value lying outside
    // the payload; comparing count as well tells the two apart.
    bool found = false;
    int format = 0;
    std::uint32_t count = 0;
    bytes_t bytes;
};

// Looks the tag up in IFD0, or in the Exif IFD when in_exif_ifd is set. TIFF offsets count from
// the byte order mark, so tiff is added whenever the payload itself is indexed.
raw_entry find_raw_entry(const bytes_t& payload, bool in_exif_ifd, int tag) {
    raw_entry result;
    const std::size_t tiff = 6;  // after "Exif\0\0"
    if (payload.size() < tiff + 8) return result;
    const bool little = payload[tiff] == 'I';
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        // The size check above keeps this subtraction from wrapping. A read past the end yields 0,
        // so a directory offset outside the block looks like an empty directory and the search
        // ends without a match.
        if (at + 2 > payload.size() - tiff) return 0;
        const unsigned char* b = &payload[tiff + at];
        return little ? (b[0] | b[1] << 8) : (b[0] << 8 | b[1]);
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        // The first half is the low one in little-endian data: 08 00 00 00 gives 8, as does 00 00
        // 00 08 in big-endian data.
        return little ? (u16(at) | u16(at + 2) << 16) : (u16(at) << 16 | u16(at + 2));
    };
    std::size_t ifd = u32(4);
    // Pass 0 walks IFD0 and pass 1 the Exif IFD, which can be reached only through a pointer entry
    // found in pass 0.
    for (int pass = 0; pass < 2; ++pass) {
        const std::uint32_t count = u16(ifd);
        std::size_t next_ifd = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            // A directory is a two-byte count followed by 12-byte entries: tag at 0, format at 2,
            // count at 4, value or offset at 8. Entry 2 thus starts at ifd + 26.
            const std::size_t at = ifd + 2 + 12 * i;
            // The Exif IFD pointer has to be noted before the filter below, which skips all IFD0
            // entries when the Exif IFD is wanted.
            if (u16(at) == 0x8769) next_ifd = u32(at + 8);
            if (u16(at) != std::uint32_t(tag) || in_exif_ifd != (pass == 1)) continue;
            result.found = true;
            result.format = int(u16(at + 2));
            result.count = u32(at + 4);
            const std::size_t unit = (result.format == EXIF_FORMAT_SHORT) ? 2 : 1;
            const std::size_t size = unit * result.count;
            // Values of up to four bytes sit inside the entry itself, longer ones at an offset.
            // "Ann" takes 3 bytes and is read in place; the 12-byte user comment is read through
            // its offset.
            const std::size_t data = size > 4 ? tiff + u32(at + 8) : tiff + at + 8;
            if (data + size <= payload.size())
                result.bytes.assign(payload.begin() + data, payload.begin() + data + size);
            return result;
        }
        if (!in_exif_ifd || next_ifd == 0) break;
        ifd = next_ifd;
    }
    return result;
}

// Sums over all IFDs, so an entry left in an unexpected directory, such as the thumbnail's, also
// shows up in the count.
std::size_t entry_count(ExifData* exif) {
    std::size_t count = 0;
    for (int ifd = 0; ifd < EXIF_IFD_COUNT; ++ifd) count += exif->ifd[ifd]->count;
    return count;
}

// A tag's value as exiftool prints it.
std::string exiftool_value(const std::string& path, const std::string& tag) {
    // Three -s options make exiftool print the bare value without a tag name. A missing tag gives
    // an empty string, which the camera data test relies on.
    return command_output("exiftool -s -s -s -" + tag + " " + path);
}

class ExifEditTest : public ::testing::Test {
protected:
    TempDir dir;
    // Made on first use and cached for the running test. It puts base.jpg into dir, so tests that
    // count the files there make their own photo instead.
    bytes_t photo() {
        if (photo_.empty()) photo_ = read_bytes(make_photo(dir, "base.jpg", 96, 64, "-strip"));
        return photo_;
    }

private:
    bytes_t photo_;
};

using setter_t = void (ExifEdit::*)(const std::string&);

}  // namespace

TEST_F(ExifEditTest, EntriesHoldTheExactBytes) {
    // ifd serves only to choose between the Exif IFD and IFD0 in the raw search. bytes gives both
    // the expected value and the expected count, as the formats used here all have one-byte units.
    struct Case {
        const char* name;
        setter_t setter;
        std::string text;
        ExifIfd ifd;
        ExifTag tag;
        ExifFormat format;
        bytes_t bytes;
    };
    // The same two characters are expected in two byte orders: 48 00 E9 00 in the XP tags, but 00
    // 48 00 E9 in the user comment, after its eight-byte "UNICODE" prefix.
    const std::string he = "H\xC3\xA9";           // "Hé"
    // U+1D11E less 0x10000 is 0xD11E. Its upper bits, 0x34, give D834 and its lower ten, 0x11E,
    // give DD1E, hence 34 D8 1E DD in an XP tag.
    const std::string clef = "\xF0\x9D\x84\x9E";  // U+1D11E, a surrogate pair
    // No text carries a terminating zero, so "Ann" has a count of 3. Empty text still makes an
    // entry, with count 0, except for the user comment, which keeps its eight-byte prefix.
    const Case cases[] = {
        {"artist",
         &ExifEdit::setArtist,
         "Ann",
         EXIF_IFD_0,
         EXIF_TAG_ARTIST,
         EXIF_FORMAT_ASCII,
         {0x41, 0x6E, 0x6E}},
        {"description",
         &ExifEdit::setDescription,
         "Sea",
         EXIF_IFD_0,
         EXIF_TAG_IMAGE_DESCRIPTION,
         EXIF_FORMAT_ASCII,
         {'S', 'e', 'a'}},
        {"user comment",
         &ExifEdit::setComment,
         he,
         EXIF_IFD_EXIF,
         EXIF_TAG_USER_COMMENT,
         EXIF_FORMAT_UNDEFINED,
         {0x55, 0x4E, 0x49, 0x43, 0x4F, 0x44, 0x45, 0x00, 0x00, 0x48, 0x00, 0xE9}},
        {"xp comment",
         &ExifEdit::setXPComment,
         he,
         EXIF_IFD_0,
         EXIF_TAG_XP_COMMENT,
         EXIF_FORMAT_UNDEFINED,
         {0x48, 0x00, 0xE9, 0x00}},
        {"xp author",
         &ExifEdit::setXPAuthor,
         he,
         EXIF_IFD_0,
         EXIF_TAG_XP_AUTHOR,
         EXIF_FORMAT_BYTE,
         {0x48, 0x00, 0xE9, 0x00}},
        {"xp keywords",
         &ExifEdit::setXPKeywords,
         he,
         EXIF_IFD_0,
         EXIF_TAG_XP_KEYWORDS,
         EXIF_FORMAT_BYTE,
         {0x48, 0x00, 0xE9, 0x00}},
        {"xp surrogate pair",
         &ExifEdit::setXPAuthor,
         clef,
         EXIF_IFD_0,
         EXIF_TAG_XP_AUTHOR,
         EXIF_FORMAT_BYTE,
         {0x34, 0xD8, 0x1E, 0xDD}},
        {"comment surrogate pair",
         &ExifEdit::setComment,
         clef,
         EXIF_IFD_EXIF,
         EXIF_TAG_USER_COMMENT,
         EXIF_FORMAT_UNDEFINED,
         {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 0xD8, 0x34, 0xDD, 0x1E}},
        {"empty artist",
         &ExifEdit::setArtist,
         "",
         EXIF_IFD_0,
         EXIF_TAG_ARTIST,
         EXIF_FORMAT_ASCII,
         {}},
        {"empty description",
         &ExifEdit::setDescription,
         "",
         EXIF_IFD_0,
         EXIF_TAG_IMAGE_DESCRIPTION,
         EXIF_FORMAT_ASCII,
         {}},
        {"empty comment",
         &ExifEdit::setComment,
         "",
         EXIF_IFD_EXIF,
         EXIF_TAG_USER_COMMENT,
         EXIF_FORMAT_UNDEFINED,
         {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0}},
        {"empty xp keywords",
         &ExifEdit::setXPKeywords,
         "",
         EXIF_IFD_0,
         EXIF_TAG_XP_KEYWORDS,
         EXIF_FORMAT_BYTE,
         {}},
    };
    const bytes_t jpeg = photo();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh editor for each case keeps earlier entries out, which the count of one below
        // depends on.
        ExifEdit edit;
        edit.load(jpeg.data(), int(jpeg.size()));
        (edit.*c.setter)(c.text);
        const bytes_t out = edit.data();
        ASSERT_FALSE(out.empty());
        const raw_entry entry = find_raw_entry(app1_payload(out), c.ifd == EXIF_IFD_EXIF, c.tag);
        ASSERT_TRUE(entry.found);
        EXPECT_EQ(int(c.format), entry.format);
        EXPECT_EQ(c.bytes.size(), entry.count);
        EXPECT_EQ(c.bytes, entry.bytes);
        if (c.bytes.empty()) continue;  // libexif does not load entries of count 0
        exif_ptr exif = stored_exif(out);
        ASSERT_TRUE(exif);
        EXPECT_EQ(1u, entry_count(exif.get())) << "only the entry set is stored";
    }
}

TEST_F(ExifEditTest, PhotoImportTagsReadBackWithExiftool) {
    const std::string path = make_photo(dir, "import.jpg", 120, 80, "-strip");
    // Decoded before the edit because save writes over the same path.
    const decoded_image before = decode_jpeg(read_bytes(path));

    ExifEdit edit;
    edit.load(path);
    edit.setArtist("Ann");
    edit.setDescription("Evening at the harbour");
    edit.setComment("Caf\xC3\xA9 by the sea");
    edit.setXPComment("Caf\xC3\xA9 by the sea");
    edit.setXPAuthor("Ann");
    edit.setXPKeywords("sea;harbour;evening");
    ASSERT_TRUE(edit.save(path));

    EXPECT_EQ("Ann", exiftool_value(path, "Artist"));
    EXPECT_EQ("Evening at the harbour", exiftool_value(path, "ImageDescription"));
    EXPECT_EQ("Caf\xC3\xA9 by the sea", exiftool_value(path, "UserComment"));
    EXPECT_EQ("Caf\xC3\xA9 by the sea", exiftool_value(path, "XPComment"));
    EXPECT_EQ("Ann", exiftool_value(path, "XPAuthor"));
    EXPECT_EQ("sea;harbour;evening", exiftool_value(path, "XPKeywords"));

    const decoded_image after = decode_jpeg(read_bytes(path));
    ASSERT_TRUE(after.ok);
    // Equal pixels show that the image data was passed through; decoding and compressing it again
    // would normally alter some of them.
    EXPECT_EQ(before.pixels, after.pixels);
    EXPECT_EQ(1, std::distance(boost::filesystem::directory_iterator(dir.path()),
                               boost::filesystem::directory_iterator()))
        << "no temporary file is left behind";
}

TEST_F(ExifEditTest, CameraDataIsNotCarriedOver) {
    const std::string path = make_photo(dir, "camera.jpg", 64, 48, "-strip");
    ASSERT_EQ(0, run("exiftool -overwrite_original -Make=Maker -Model=M1 -Orientation#=6 "
                     "-Artist=Bob " +
                     path));
    // Proves that the tags were really written, so that the empty values after the save mean
    // removal.
    ASSERT_EQ("Maker", exiftool_value(path, "Make"));

    {
        ExifEdit edit;
        edit.load(path);
        edit.setArtist("Ann");
        ASSERT_TRUE(edit.save(path));
    }
    EXPECT_EQ("Ann", exiftool_value(path, "Artist"));
    EXPECT_EQ("", exiftool_value(path, "Make"));
    EXPECT_EQ("", exiftool_value(path, "Orientation"));
    exif_ptr exif = stored_exif(read_bytes(path));
    ASSERT_TRUE(exif);
    EXPECT_EQ(1u, entry_count(exif.get()));

    // Without any setter the old block is replaced by an empty one.
    {
        ExifEdit edit;
        edit.load(path);
        ASSERT_TRUE(edit.save(path));
    }
    exif = stored_exif(read_bytes(path));
    // stored_exif returns null without an APP1 segment, so this also requires that a block is
    // still written when it has no entries.
    ASSERT_TRUE(exif);
    EXPECT_EQ(0u, entry_count(exif.get()));
    EXPECT_EQ("", exiftool_value(path, "Artist"));
}

TEST_F(ExifEditTest, SecondCallReplacesTheValue) {
    const bytes_t jpeg = photo();
    ExifEdit edit;
    edit.load(jpeg.data(), int(jpeg.size()));
    edit.setArtist("Ann");
    edit.setArtist("Bea");
    edit.setXPKeywords("a");
    edit.setXPKeywords("bc");
    exif_ptr exif = stored_exif(edit.data());
    ExifEntry* artist = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ARTIST);
    ASSERT_NE(nullptr, artist);
    // The size must be passed, as the stored text has no terminating zero to stop at.
    EXPECT_EQ("Bea", std::string(reinterpret_cast<char*>(artist->data), artist->size));
    ExifEntry* keywords = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_XP_KEYWORDS);
    ASSERT_NE(nullptr, keywords);
    EXPECT_EQ((bytes_t{'b', 0, 'c', 0}), bytes_t(keywords->data, keywords->data + keywords->size));
    // Two tags set twice must leave two entries; appending instead of replacing would leave four.
    EXPECT_EQ(2u, entry_count(exif.get()));
}

TEST_F(ExifEditTest, InvalidUtf8IsRefusedAndAddsNothing) {
    // These are the setters that convert UTF-8 to UTF-16. The artist and description setters are
    // not in the list.
    const setter_t setters[] = {&ExifEdit::setComment, &ExifEdit::setXPComment,
                                &ExifEdit::setXPAuthor, &ExifEdit::setXPKeywords};
    // The last text is well-formed in its bit pattern but decodes to U+110000, one past the
    // highest code point, U+10FFFF.
    const std::string invalid[] = {"\xFF", "abc\xC3" /* cut off */, "\xC0\xAF" /* over-long */,
                                   "\xED\xA0\x80" /* a surrogate */, "\xF4\x90\x80\x80"};
    const bytes_t jpeg = photo();
    for (setter_t setter : setters) {
        for (const std::string& text : invalid) {
            ExifEdit edit;
            edit.load(jpeg.data(), int(jpeg.size()));
            try {
                (edit.*setter)(text);
                ADD_FAILURE() << "no error for invalid text";
            } catch (const std::range_error& e) {
                EXPECT_STREQ("wstring_convert::from_bytes", e.what());
            }
            // The editor stays usable and the block holds no half-made entry.
            edit.setArtist("Ann");
            exif_ptr exif = stored_exif(edit.data());
            ASSERT_TRUE(exif);
            // The one entry is the artist set after the error; a leftover from the refused text
            // would make it two.
            EXPECT_EQ(1u, entry_count(exif.get()));
        }
    }
}

TEST_F(ExifEditTest, LoadErrors) {
    const std::string text = dir.file("notes.txt");
    write_bytes(text, bytes_t{'h', 'e', 'l', 'l', 'o', '\n'});
    const std::string empty = dir.file("empty.jpg");
    write_bytes(empty, {});

    ExifEdit edit;
    // Gives a normal return its own text, so an unexpected success shows up as a mismatch.
    // Exceptions not derived from std::runtime_error pass through and fail the test.
    auto message_of = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "<no error>";
    };
    EXPECT_EQ("Invalid file", message_of([&] { edit.load(dir.file("missing.jpg")); }));
    EXPECT_EQ("Invalid file", message_of([&] { edit.load(dir.path().string()); }));
    EXPECT_EQ("Can't load jpeg", message_of([&] { edit.load(text); }));
    const unsigned char one = 0xD8;
    EXPECT_EQ("Can't load jpeg", message_of([&] { edit.load(&one, 0); }));
    EXPECT_EQ("Can't load jpeg", message_of([&] { edit.load(&one, -5); }));
    EXPECT_EQ("Can't load jpeg", message_of([&] { edit.load(nullptr, 10); }));
    // After nothing but failed loads the editor must hold no photo, which data() reports as an
    // empty result.
    EXPECT_TRUE(edit.data().empty());

    // An empty file loads nothing and keeps the photo loaded before.
    const bytes_t jpeg = photo();
    edit.load(jpeg.data(), int(jpeg.size()));
    EXPECT_EQ("<no error>", message_of([&] { edit.load(empty); }));
    EXPECT_FALSE(edit.data().empty());
}

TEST_F(ExifEditTest, SaveWritesIntoNewFolders) {
    const bytes_t jpeg = photo();
    ExifEdit edit;
    edit.load(jpeg.data(), int(jpeg.size()));
    edit.setArtist("Ann");
    const std::string path = dir.file("a/b/photo.jpg");
    ASSERT_TRUE(edit.save(path));
    // data() is called again after the save, so it must still give the very bytes that were
    // written.
    EXPECT_EQ(edit.data(), read_bytes(path));
    EXPECT_EQ("Ann", exiftool_value(path, "Artist"));
}

TEST_F(ExifEditTest, FailedSaveLeavesTheOriginalUnchanged) {
    // Large and finely compressed so that the file exceeds 4096 bytes, which the write failure
    // below needs.
    const std::string path = make_photo(dir, "keep.jpg", 256, 256, "-quality 95");
    const bytes_t original = read_bytes(path);
    // Checks both the content and that the folder holds a single file, so a partly written
    // temporary file would be noticed too.
    auto only_original_left = [&] {
        EXPECT_EQ(original, read_bytes(path));
        EXPECT_EQ(1, std::distance(boost::filesystem::directory_iterator(dir.path()),
                                   boost::filesystem::directory_iterator()));
    };

    {
        SCOPED_TRACE("nothing loaded");
        ExifEdit edit;
        edit.setArtist("Ann");
        EXPECT_FALSE(edit.save(path));
        only_original_left();
    }
    {
        SCOPED_TRACE("EXIF block too large for its segment");
        ExifEdit edit;
        edit.load(path);
        // A JPEG segment length is 16 bits and counts itself, leaving at most 65533 bytes of
        // payload; 70000 characters cannot fit.
        edit.setDescription(std::string(70000, 'x'));
        EXPECT_TRUE(edit.data().empty());
        EXPECT_FALSE(edit.save(path));
        only_original_left();
    }
    {
        SCOPED_TRACE("write fails half way");
        ExifEdit edit;
        edit.load(path);
        edit.setArtist("Ann");
        // With a smaller result the write would stay under the limit and succeed, and the case
        // would prove nothing.
        ASSERT_GT(edit.data().size(), 4096u);
        // A file-size limit makes every write past 4 KiB fail, as a full disk would.
        rlimit old_limit{};
        ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
        // Only the soft limit is lowered. With the hard limit kept, the process may raise the soft
        // one again afterwards.
        const rlimit small{4096, old_limit.rlim_max};
        // By default SIGXFSZ ends the process; when it is ignored, the write returns an error that
        // save can report.
        void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
        const bool saved = edit.save(path);
        // The limit covers the whole process, so it is lifted before any check that may itself
        // need to write output.
        setrlimit(RLIMIT_FSIZE, &old_limit);
        signal(SIGXFSZ, old_handler);
        EXPECT_FALSE(saved);
        only_original_left();
    }
    {
        SCOPED_TRACE("folder cannot be made");
        ExifEdit edit;
        edit.load(path);
        // keep.jpg is a regular file, so no folder of that name can be created to hold the new
        // photo.
        EXPECT_FALSE(edit.save(path + "/below-a-file.jpg"));
        only_original_left();
    }
}
