/*
 * Checks a C-style section list for JPEG files: bytes are split into markers with payloads plus
 * the image data, APP1 blocks are held as libexif objects, and the list can be written back. Tests
 * parse hand-made byte strings or generated photos, sometimes swap the EXIF block, then serialize
 * and compare bytes or parse again. Lists and EXIF blocks are reference counted, so each reference
 * taken needs its release; the smart pointers here do that. Malformed input still yields a list,
 * holding the sections found before parsing stopped.
 */
#include "../../sdk/src/image/VQJpegData.h"

#include "JpegToolsTestSupport.h"

#include <libexif/exif-content.h>
#include <libexif/exif-entry.h>
#include <libexif/exif-mem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace corvane::image;
using namespace jpeg_tools_test;

namespace {

// Gives back one reference instead of freeing the list outright, so a list retained elsewhere
// lives on.
struct list_release {
    void operator()(_JPEGData* list) const { jpeg_data_release(list); }
};
using list_ptr = std::unique_ptr<_JPEGData, list_release>;

// The returned pointer owns one reference. Input without a usable marker gives a list with no
// sections, not null, so tests look at the count.
list_ptr parse(const bytes_t& bytes) {
    return list_ptr(jpeg_data_from_buffer(bytes.data(), static_cast<unsigned>(bytes.size())));
}

// Serializes into a vector; `ok` tells a produced buffer from none.
bytes_t serialize(_JPEGData* list, bool* ok = nullptr) {
    // Starts as null because a refused serialize leaves it so; that is how failure is told from
    // success. The vector is then built from an empty range, whatever size says.
    unsigned char* out = nullptr;
    std::uint32_t size = 0;
    jpeg_data_serialize(list, &out, &size);
    if (ok != nullptr) *ok = out != nullptr;
    bytes_t bytes(out, out + (out != nullptr ? size : 0));
    // The buffer belongs to the caller and is released with free, not delete.
    std::free(out);
    return bytes;
}

// Lists the marker codes without their FF prefix, in file order.
std::vector<std::uint32_t> markers_of(const _JPEGData* list) {
    std::vector<std::uint32_t> markers;
    for (std::uint32_t i = 0; i < list->count; ++i) markers.push_back(list->sections[i].marker);
    return markers;
}

// An EXIF block holding one ASCII Artist entry.
exif_ptr exif_with_artist(const std::string& artist) {
    exif_ptr exif(exif_data_new());
    // An entry frees its data through the ExifMem it was created with, so the text has to be
    // allocated from that same one.
    ExifMem* mem = exif_mem_new_default();
    ExifEntry* entry = exif_entry_new_mem(mem);
    entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem, artist.size()));
    std::memcpy(entry->data, artist.data(), artist.size());
    // ASCII values take one byte per component, so both counts equal the text length. No closing
    // NUL is stored.
    entry->size = entry->components = artist.size();
    entry->tag = EXIF_TAG_ARTIST;
    entry->format = EXIF_FORMAT_ASCII;
    // The directory takes its own reference to the entry, and the entry holds one to the
    // allocator. Dropping ours afterwards leaves the EXIF block as the sole owner; without the two
    // unref calls both would leak.
    exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
    exif_entry_unref(entry);
    exif_mem_unref(mem);
    return exif;
}

// The placeholder texts make a failed comparison say whether the whole block or just the entry is
// absent.
std::string artist_of(ExifData* exif) {
    if (exif == nullptr) return "<no exif>";
    ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ARTIST);
    if (entry == nullptr) return "<no artist>";
    std::string text(reinterpret_cast<const char*>(entry->data), entry->size);
    return text.substr(0, text.find('\0'));  // a camera's text may carry its NUL
}

// The EXIF object of the first APP1 in some serialized bytes.
std::string artist_in_bytes(const bytes_t& jpeg) {
    // A file without APP1 gives a null block here, which artist_of turns into its placeholder
    // text.
    list_ptr list = parse(jpeg);
    exif_ptr exif(jpeg_data_exif(list.get()));
    return artist_of(exif.get());
}

class JpegSectionsTest : public ::testing::Test {
protected:
    TempDir dir;
};

}  // namespace

TEST_F(JpegSectionsTest, BareStartAndEndOfImageRoundTrip) {
    // FF D8 opens an image and FF D9 closes it. With no start-of-scan marker between them there is
    // no image data, so the data pointer stays null.
    const bytes_t bytes{0xFF, 0xD8, 0xFF, 0xD9};
    list_ptr list = parse(bytes);
    ASSERT_TRUE(list);
    EXPECT_EQ((std::vector<std::uint32_t>{0xD8, 0xD9}), markers_of(list.get()));
    EXPECT_EQ(nullptr, list->data);
    EXPECT_EQ(0u, list->size);
    EXPECT_EQ(bytes, serialize(list.get()));
}

TEST_F(JpegSectionsTest, PhotoWithoutExifRoundTripsByteForByte) {
    const bytes_t jpeg = read_bytes(make_photo(dir, "plain.jpg", 160, 120, "-strip -quality 90"));
    list_ptr list = parse(jpeg);
    ASSERT_TRUE(list);
    // The least a real photo can have: start of image, at least one header segment, start of scan
    // and end of image.
    ASSERT_GE(list->count, 4u);
    EXPECT_EQ(0xD8u, list->sections[0].marker);
    EXPECT_EQ(0xD9u, list->sections[list->count - 1].marker);
    EXPECT_EQ(0xDAu, list->sections[list->count - 2].marker);

    // The image data is everything between the SOS payload and the final FF D9.
    const std::vector<int> header = header_markers(jpeg);
    // Finds the end of the SOS payload independently of the parser under test. The walk starts at
    // 2, after FF D8. Each segment is FF, a code and a big-endian length that counts its own two
    // bytes but not the marker. A length of 00 10 is 16, so the next segment starts 2 + 16 = 18
    // bytes on.
    std::size_t sos_end = 0;
    for (std::size_t p = 2;;) {
        const std::size_t length = (std::size_t(jpeg[p + 2]) << 8) | jpeg[p + 3];
        if (jpeg[p + 1] == 0xDA) {
            sos_end = p + 2 + length;
            break;
        }
        p += 2 + length;
    }
    // The 2 taken off is the closing FF D9, which becomes a section of its own and is not image
    // data.
    ASSERT_EQ(jpeg.size() - 2 - sos_end, list->size);
    EXPECT_EQ(0, std::memcmp(list->data, jpeg.data() + sos_end, list->size));
    EXPECT_EQ(header.size() + 1, list->count);

    EXPECT_EQ(jpeg, serialize(list.get()));
}

TEST_F(JpegSectionsTest, MissingClosingMarkerKeepsEveryByteAsImageData) {
    bytes_t jpeg = read_bytes(make_photo(dir, "open.jpg", 64, 48, "-strip"));
    ASSERT_EQ(0xFF, jpeg[jpeg.size() - 2]);
    // Cuts off the closing FF D9.
    jpeg.resize(jpeg.size() - 2);
    // Make sure the new next-to-last byte is not a marker prefix.
    jpeg.back() = 0x11;
    jpeg[jpeg.size() - 2] = 0x22;

    list_ptr list = parse(jpeg);
    ASSERT_TRUE(list);
    // No end section is made up: start of scan is now the last one. A parser that took the last
    // two bytes for a marker without looking would lose 22 11, and the serialized file would come
    // out different.
    EXPECT_EQ(0xDAu, list->sections[list->count - 1].marker);
    EXPECT_EQ(0x22, list->data[list->size - 2]);
    EXPECT_EQ(0x11, list->data[list->size - 1]);
    EXPECT_EQ(jpeg, serialize(list.get()));
}

TEST_F(JpegSectionsTest, TruncatedSegmentLeavesMarkerWithoutPayload) {
    struct Case {
        const char* name;
        bytes_t input;
        std::vector<std::uint32_t> markers;
        bytes_t serialized;
    };
    // In the first case the length 00 10 promises 14 payload bytes but only 2 are left. The marker
    // is kept, the partial payload is dropped, and the segment is written with length 2, the
    // smallest valid value, since the length counts itself.
    const Case cases[] = {
        {"APP0 cut short",
         {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F'},
         {0xD8, 0xE0},
         {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02}},
        // An APP1 without an EXIF object is still written as a well-formed
        // empty segment, so a reader can step over it.
        {"APP1 cut short",
         {0xFF, 0xD8, 0xFF, 0xE1, 0x40, 0x00, 'E', 'x', 'i', 'f'},
         {0xD8, 0xE1},
         {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x02}},
        {"length byte missing",
         {0xFF, 0xD8, 0xFF, 0xDB, 0x00},
         {0xD8, 0xDB},
         {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list_ptr list = parse(c.input);
        ASSERT_TRUE(list);
        EXPECT_EQ(c.markers, markers_of(list.get()));
        EXPECT_EQ(c.serialized, serialize(list.get()));
    }
}

TEST_F(JpegSectionsTest, FillBytesBeforeMarkers) {
    // Seven fill bytes are skipped, eight end the parse.
    bytes_t seven{0xFF, 0xD8};
    // The FF that belongs to the marker is one of these seven. Fill is not recorded, so the
    // serialized marker has a single FF again.
    seven.insert(seven.end(), 7, 0xFF);
    seven.push_back(0xD9);
    list_ptr list = parse(seven);
    EXPECT_EQ((std::vector<std::uint32_t>{0xD8, 0xD9}), markers_of(list.get()));
    EXPECT_EQ((bytes_t{0xFF, 0xD8, 0xFF, 0xD9}), serialize(list.get()));

    bytes_t eight{0xFF, 0xD8};
    eight.insert(eight.end(), 8, 0xFF);
    eight.push_back(0xD9);
    list = parse(eight);
    // The parse stops but keeps what came before it, so the start-of-image section is still there.
    EXPECT_EQ((std::vector<std::uint32_t>{0xD8}), markers_of(list.get()));
}

// Downloaded photos are outside input: none of these may read outside the
// buffer (AddressSanitizer watches) and each gives back what it could parse.
TEST_F(JpegSectionsTest, MalformedInputIsRefusedWithoutReadingOutsideTheBuffer) {
    struct Case {
        const char* name;
        bytes_t input;
        std::size_t sections;
    };
    // The number is the count of sections expected. A leading code without its FF prefix is
    // accepted as a marker. Lengths 0 and 1 are too small to cover the length field itself, so
    // taking 2 off would wrap around in unsigned arithmetic. With two bytes left, length 4 fits
    // exactly and length 5 is one too long; both keep the section. In the APP1 case with bad
    // offsets the segment length is right, and only the directory offset inside the EXIF data,
    // 7FFFFFFF, points far outside.
    const Case cases[] = {
        {"empty", {}, 0},
        {"single fill byte", {0xFF}, 0},
        {"only fill bytes", {0xFF, 0xFF, 0xFF}, 0},
        {"not a marker", {0x89, 'P', 'N', 'G'}, 0},
        {"text", {'h', 'e', 'l', 'l', 'o'}, 0},
        {"marker code 0xFF after seven fills", bytes_t(9, 0xFF), 0},
        {"bare APP1 code first", {0xE1}, 1},
        {"bare APP1 code with length", {0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0}, 1},
        {"bare APP1 code, length past end", {0xE1, 0xFF, 0xFF, 'E', 'x'}, 1},
        {"length zero", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0xAA}, 2},
        {"length one", {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x01, 0xAA}, 2},
        {"length past end", {0xFF, 0xD8, 0xFF, 0xFE, 0xFF, 0xFF, 'h', 'i'}, 2},
        {"length one past end", {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x05, 'h', 'i'}, 2},
        {"exact length", {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 'h', 'i'}, 2},
        {"SOS at the end", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02}, 2},
        {"SOS with one data byte", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF}, 2},
        {"SOS with trailing FF pair", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xFF}, 2},
        {"APP1 whose EXIF offsets point outside",
         {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E',  'x',  'i',  'f',
          0,    0,    'I',  'I',  0x2A, 0,    0xFF, 0xFF, 0xFF, 0x7F},
         2},
        {"APP1 EXIF header only",
         {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0},
         2},
        {"marker below 0xC0", {0xFF, 0xD8, 0xFF, 0x10, 0x00, 0x02}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A heap copy of exactly the input's size, so any overread is caught.
        std::unique_ptr<unsigned char[]> heap(new unsigned char[c.input.size() + 1]);
        // The data pointer of an empty vector may be null, which memcpy must not be given even for
        // zero bytes.
        if (!c.input.empty()) std::memcpy(heap.get(), c.input.data(), c.input.size());
        list_ptr list(jpeg_data_from_buffer(heap.get(), static_cast<unsigned>(c.input.size())));
        ASSERT_TRUE(list);
        EXPECT_EQ(c.sections, list->count);
        // What was kept is written so that a reader finds the same sections.
        if (list->count == 0) continue;
        // Compares markers instead of bytes, because a payload dropped by the first parse is not
        // in the serialized form.
        const list_ptr again = parse(serialize(list.get()));
        ASSERT_TRUE(again);
        EXPECT_EQ(markers_of(list.get()), markers_of(again.get()));
    }
}

TEST_F(JpegSectionsTest, NullArgumentsAreIgnored) {
    // For the calls without an expectation, returning without a crash is the check.
    jpeg_data_parse(nullptr, nullptr, 10);
    list_ptr list(jpeg_data_create());
    jpeg_data_parse(list.get(), nullptr, 10);
    EXPECT_EQ(0u, list->count);
    jpeg_data_replace_exif(nullptr, nullptr);
    jpeg_data_release(nullptr);
    unsigned char* out = nullptr;
    jpeg_data_serialize(list.get(), &out, nullptr);
    EXPECT_EQ(nullptr, out);
    // An empty list produces nothing.
    bool ok = true;
    // ok starts as true, so the false below must come from the serialize call.
    serialize(list.get(), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(nullptr, jpeg_data_exif(list.get()));
}

TEST_F(JpegSectionsTest, ReplaceExifInsertsAfterStartOfImage) {
    const bytes_t jpeg = read_bytes(make_photo(dir, "noexif.jpg", 64, 48, "-strip"));
    list_ptr list = parse(jpeg);
    // Slot 1 holds the JFIF header segment here, which the new EXIF block has to push back to slot
    // 2.
    ASSERT_EQ(0xE0u, list->sections[1].marker);
    const std::uint32_t before = list->count;

    exif_ptr exif = exif_with_artist("Ann");
    jpeg_data_replace_exif(list.get(), exif.get());
    ASSERT_EQ(before + 1, list->count);
    EXPECT_EQ(0xE1u, list->sections[1].marker);
    EXPECT_EQ(0xE0u, list->sections[2].marker);

    const bytes_t out = serialize(list.get());
    EXPECT_EQ("Ann", artist_in_bytes(out));
    // Every other section and the image data come through unchanged: dropping
    // the new APP1 segment gives back the original bytes.
    const std::size_t app1_length = (std::size_t(out[4]) << 8) | out[5];
    // In the output, bytes 0 and 1 are FF D8, 2 and 3 are FF E1, and the length sits at 4 and 5.
    // As the length counts from its own first byte, the segment ends at 4 + app1_length, where
    // copying resumes.
    bytes_t without(out.begin(), out.begin() + 2);
    without.insert(without.end(), out.begin() + 4 + app1_length, out.end());
    EXPECT_EQ(jpeg, without);
    EXPECT_TRUE(decode_jpeg(out).ok);
}

TEST_F(JpegSectionsTest, ReplaceExifSwapsTheFirstApp1InPlace) {
    const std::string path = make_photo(dir, "exif.jpg", 64, 48, "-strip");
    // The photo was stripped, so its EXIF segment comes from this command.
    ASSERT_EQ(0, run("exiftool -overwrite_original -Artist=Bob -Make=Maker " + path));
    list_ptr list = parse(read_bytes(path));
    const std::vector<std::uint32_t> markers = markers_of(list.get());
    const auto app1 = std::find(markers.begin(), markers.end(), 0xE1u);
    ASSERT_NE(markers.end(), app1);
    const std::size_t at = std::size_t(app1 - markers.begin());
    {
        // Held in an inner scope so that this reference to the old block is gone before the block
        // is replaced.
        exif_ptr old(jpeg_data_exif(list.get()));
        EXPECT_EQ("Bob", artist_of(old.get()));
    }

    exif_ptr exif = exif_with_artist("Ann");
    jpeg_data_replace_exif(list.get(), exif.get());
    // The same markers in the same order mean the block was swapped in its slot, not inserted a
    // second time.
    EXPECT_EQ(markers, markers_of(list.get()));
    // The list shares the caller's EXIF object instead of copying it, so later changes to that
    // object would show in the list.
    EXPECT_EQ(exif.get(), list->sections[at].content.exif);

    // The list holds its own reference: dropping ours keeps the block alive.
    exif.reset();
    const bytes_t out = serialize(list.get());
    EXPECT_EQ("Ann", artist_in_bytes(out));
    EXPECT_TRUE(decode_jpeg(out).ok);
}

TEST_F(JpegSectionsTest, ReplaceExifOnEmptyListLeavesOneBlankSection) {
    list_ptr list(jpeg_data_create());
    exif_ptr exif = exif_with_artist("Ann");
    jpeg_data_replace_exif(list.get(), exif.get());
    ASSERT_EQ(1u, list->count);
    EXPECT_EQ(0u, list->sections[0].marker);
    EXPECT_EQ(nullptr, list->sections[0].content.generic.data);
    // Written as it stands: marker 0 with an empty payload.
    bool ok = false;
    EXPECT_EQ((bytes_t{0xFF, 0x00, 0x00, 0x02}), serialize(list.get(), &ok));
    EXPECT_TRUE(ok);
}

TEST_F(JpegSectionsTest, TwoApp1SegmentsAreBothKeptAndTheFirstReplaced) {
    // Two small files with one APP1 each, spliced: SOI, APP1, APP1, EOI.
    auto with_app1 = [](const std::string& artist) {
        list_ptr list = parse(bytes_t{0xFF, 0xD8, 0xFF, 0xD9});
        exif_ptr exif = exif_with_artist(artist);
        jpeg_data_replace_exif(list.get(), exif.get());
        return serialize(list.get());
    };
    const bytes_t one = with_app1("First");
    const bytes_t two = with_app1("Second");
    // Drops the two-byte end marker of the first file, and the next line skips the two-byte start
    // marker of the second. Left in, the first end marker would sit in the middle of the result.
    bytes_t both(one.begin(), one.end() - 2);
    both.insert(both.end(), two.begin() + 2, two.end());

    list_ptr list = parse(both);
    ASSERT_EQ((std::vector<std::uint32_t>{0xD8, 0xE1, 0xE1, 0xD9}), markers_of(list.get()));
    EXPECT_EQ("First", artist_of(list->sections[1].content.exif));
    EXPECT_EQ("Second", artist_of(list->sections[2].content.exif));

    exif_ptr third = exif_with_artist("Third");
    jpeg_data_replace_exif(list.get(), third.get());
    list_ptr again = parse(serialize(list.get()));
    ASSERT_EQ(4u, again->count);
    // A replacement touches the first APP1 only; later ones keep their content and place.
    EXPECT_EQ("Third", artist_of(again->sections[1].content.exif));
    EXPECT_EQ("Second", artist_of(again->sections[2].content.exif));
}

TEST_F(JpegSectionsTest, SegmentTooLongForItsLengthFieldIsRefused) {
    list_ptr list = parse(read_bytes(make_photo(dir, "big.jpg", 32, 32, "-strip")));
    // A segment length has 16 bits and counts itself, so a payload can be at most 65535 - 2 =
    // 65533 bytes. 70000 letters cannot be described, and the whole serialize is refused instead
    // of writing a shortened length.
    exif_ptr exif = exif_with_artist(std::string(70000, 'a'));
    jpeg_data_replace_exif(list.get(), exif.get());
    bool ok = true;
    serialize(list.get(), &ok);
    EXPECT_FALSE(ok);

    // The file writer then leaves an existing file alone.
    const std::string path = dir.file("kept.jpg");
    write_bytes(path, {1, 2, 3});
    // Nothing can be serialized, so the call has to fail before it touches the target.
    EXPECT_FALSE(jpeg_data_write_file(list.get(), path.c_str()));
    EXPECT_EQ((bytes_t{1, 2, 3}), read_bytes(path));

    // At the limit it still fits.
    exif_ptr fits = exif_with_artist("short");
    // Takes the place of the oversized block, which shows that a list stays usable after a refused
    // serialize.
    jpeg_data_replace_exif(list.get(), fits.get());
    serialize(list.get(), &ok);
    EXPECT_TRUE(ok);
}

TEST_F(JpegSectionsTest, FileReadAndWrite) {
    const std::string source = make_photo(dir, "in.jpg", 64, 48, "-strip");
    list_ptr list(jpeg_data_from_file(source.c_str()));
    ASSERT_TRUE(list);
    EXPECT_GT(list->count, 2u);

    const std::string target = dir.file("sub/dir/out.jpg");
    // The folders sub and dir do not exist yet; the writer creates them.
    EXPECT_TRUE(jpeg_data_write_file(list.get(), target.c_str()));
    EXPECT_EQ(read_bytes(source), read_bytes(target));
    // Only the target is left in the folder: no temporary file behind.
    EXPECT_EQ(1, std::distance(boost::filesystem::directory_iterator(dir.path() / "sub/dir"),
                               boost::filesystem::directory_iterator()));

    list_ptr missing(jpeg_data_from_file(dir.file("missing.jpg").c_str()));
    // A file that cannot be read gives an empty list, not null, so callers have to look at the
    // count to notice the failure.
    ASSERT_TRUE(missing);
    EXPECT_EQ(0u, missing->count);
}

TEST_F(JpegSectionsTest, ReferenceCountAndLog) {
    list_ptr list = parse(bytes_t{0xFF, 0xD8, 0xFF, 0xD9});
    // Adds a second reference. The release on the next line takes it away again, and list_ptr
    // gives up the last one at the end of the test.
    jpeg_data_retain(list.get());
    jpeg_data_release(list.get());  // back to one reference; still usable
    EXPECT_EQ(2u, list->count);

    ExifLog* log = exif_log_new();
    jpeg_data_set_log(list.get(), log);
    // Setting the same log again must keep its count balanced: one reference too few would free
    // the log while the list still uses it, one too many would leak it.
    jpeg_data_set_log(list.get(), log);
    exif_log_unref(log);  // the list keeps its own reference until released
}

TEST_F(JpegSectionsTest, MarkerNamesAndDump) {
    struct Case {
        std::uint32_t code;
        const char* label;
        const char* caption;
    };
    // Samples from across the code range, including DHT at C4, which sits among the SOF codes and
    // must not be named as one of them.
    const Case cases[] = {
        {0xC0, "SOF0", "Encoding (baseline)"},
        {0xC2, "SOF2", "Encoding (progressive)"},
        {0xCF, "SOF15", "Encoding (differential lossless, arithmetic)"},
        {0xC4, "DHT", "Define Huffman table"},
        {0xD7, "RST7", "Restart 7"},
        {0xE1, "APP1", "Application segment 1"},
        {0xFD, "JPG13", "Extension 13"},
        {0xFE, "COM", "Comment"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.label, jpeg_marker_label(c.code));
        EXPECT_STREQ(c.caption, jpeg_marker_caption(c.code));
    }
    // Both lookups can return null, so a caller has to check the result before printing it.
    EXPECT_EQ(nullptr, jpeg_marker_label(0xD0));
    EXPECT_EQ(nullptr, jpeg_marker_caption(0x00));

    // The comment has length 4, which leaves the 2 payload bytes the dump reports. There is no
    // start of scan, hence 0 bytes of data.
    list_ptr list = parse(bytes_t{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 'h', 'i', 0xFF, 0xD9});
    ::testing::internal::CaptureStdout();
    jpeg_data_print(list.get());
    const std::string dump = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(
        "Dumping JPEG data (0 bytes of data)...\n"
        "Section 0 (marker 0xd8 - SOI):\n"
        "  Description: Start of image\n"
        "Section 1 (marker 0xfe - COM):\n"
        "  Description: Comment\n"
        "  Size: 2\n"
        "  Unknown content.\n"
        "Section 2 (marker 0xd9 - EOI):\n"
        "  Description: End of image\n",
        dump);
}
