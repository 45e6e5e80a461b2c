/*
 * Runs PhotoImpl against a temporary import folder with files on disk, then checks how elements
 * and photos are ordered. The fixture builds a core on the folder, a subscription on that core,
 * and photos from element descriptions, so a test sets just the fields it is about. Results are
 * read back through the photo's getters, from the files themselves, or from the output of shell
 * commands. The tag test needs the convert and exiftool programs on the machine. The ordering
 * tests at the end compare plain values and need neither folder nor core.
 */
#include "corvane/instagram2/photo.h"

#include "ImportTestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace corvane_test;
using corvane::instagram::InstagramElementDescription;
namespace fs = boost::filesystem;

// Gives back what the command writes to standard output. Standard error is left out unless the
// command redirects it, and the exit status is dropped, so a caller has to judge by the text.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    // A line longer than 511 characters comes in several pieces, which the append joins again.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
    return output;
}

class PhotoImplTest : public ::testing::Test {
protected:
    // Each call builds a new photo from the element as it is at that moment, so a test can change
    // a field and call again to see its effect.
    i2::PhotoImplPtr make(const InstagramElementDescription& e, i2::ByteVectorPtr bytes = {},
                          const std::wstring& thumbnail = L"thumbs/1.jpg",
                          const std::wstring& file = L"media/1.jpg") {
        return i2::PhotoImpl::create(core, subscription, e, bytes, thumbnail, file);
    }

    fs::path root() const { return fs::path(folder.folder()); }

    // The order of these members matters: core is built from folder and subscription from core,
    // and destruction runs the other way, so the folder goes last.
    ImportFolder folder;
    i2::PicloomCorePtr core = folder.core();
    i2::SubscriptionImplPtr subscription = i2::SubscriptionImpl::create(core);
    const i2::ByteVectorPtr bytes = boost::make_shared<i2::ByteVector>(i2::ByteVector{1, 2, 3});
};

TEST_F(PhotoImplTest, NewPhotoStartsTransientWithPathsOverTheStorageFolder) {
    // The media path is given as an absolute path inside the storage folder, yet it must come back
    // as the relative media/1.jpg, just like the thumbnail path that was relative from the start.
    const i2::PhotoImplPtr photo =
        make(element("1"), {}, L"thumbs/1.jpg", (root() / "media/1.jpg").wstring());
    EXPECT_EQ(-1, photo->id());
    EXPECT_FALSE(photo->state());
    EXPECT_EQ(subscription, photo->subscription());
    EXPECT_EQ(root() / "thumbs/1.jpg", fs::path(photo->thumbnailPath()));
    EXPECT_EQ(root() / "media/1.jpg", fs::path(photo->filePath()));
    EXPECT_EQ(L"media/1.jpg", photo->relativeFilePath());
    EXPECT_EQ(L"thumbs/1.jpg", photo->relativeThumbnailPath());
    EXPECT_EQ(root(), fs::path(photo->storageFolder()));

    // A file outside the storage folder is still reachable: its relative form climbs out with
    // leading "..", and the full path normalizes back to /elsewhere/x.jpg.
    const i2::PhotoImplPtr outside = make(element("2"), {}, L"t", L"/elsewhere/x.jpg");
    EXPECT_EQ(fs::path("/elsewhere/x.jpg"), fs::path(outside->filePath()).lexically_normal());
    EXPECT_EQ(0u, outside->relativeFilePath().find(L".."));

    // Once the fixture lets go of the core, the photo can no longer name the storage folder, so
    // the thumbnail path comes back relative and the folder empty.
    core.reset();
    EXPECT_EQ(L"thumbs/1.jpg", photo->thumbnailPath());
    EXPECT_EQ(L"", photo->storageFolder());
}

TEST_F(PhotoImplTest, ReadingSlotsAndMediaUrl) {
    InstagramElementDescription e = element("5", 77);
    e.caption = "ünïcode";
    e.post_url = "https://site/p/x/";
    e.display_url = "d";
    e.owner_username = "anna";
    e.location = corvane::instagram::SimpleLocation{"12", "Park", ""};
    const i2::PhotoImplPtr photo = make(e);
    EXPECT_EQ(L"ünïcode", photo->titleWide());
    EXPECT_EQ("https://site/p/x/", photo->webUrl());
    EXPECT_EQ(77, photo->createdTime());
    EXPECT_EQ("12", photo->locationId());
    EXPECT_EQ("Park", photo->locationName());
    EXPECT_FALSE(photo->videoFlag());
    EXPECT_EQ("d", photo->mediaUrl());
    // A video without a video address falls back to the display address "d"; once video_url is
    // set, "v" wins.
    e.is_video = true;
    EXPECT_EQ("d", make(e)->mediaUrl());
    e.video_url = "v";
    EXPECT_EQ("v", make(e)->mediaUrl());
    EXPECT_TRUE(make(e)->videoFlag());
    EXPECT_EQ(0, make(element("6"))->createdTime());
    EXPECT_EQ("", make(element("6"))->locationId());
    // The photo was made before e became a video and still matches it. Elements 7 and 8 match
    // although their ids differ, so the id does not decide.
    EXPECT_TRUE(i2::photoMatchesElement(photo, e));
    EXPECT_TRUE(i2::photoMatchesElement(make(element("7")), element("8")));
    EXPECT_FALSE(i2::photoMatchesElement(make(element("7")), e));
}

TEST_F(PhotoImplTest, ThumbnailBytesAreHandedOverOnceThenReadFromTheFile) {
    const i2::PhotoImplPtr photo = make(element("1"), bytes);
    i2::ByteVectorPtr out;
    photo->thumbnailData(out);
    EXPECT_EQ(*bytes, *out);
    // The first call gave the held bytes away and no file was saved, so the second call has to
    // reset the pointer to null.
    photo->thumbnailData(out);
    EXPECT_FALSE(out);

    const i2::PhotoImplPtr saved = make(element("2"), bytes, L"thumbs/2.jpg");
    EXPECT_TRUE(saved->saveThumbnail());
    EXPECT_EQ(std::string("\x01\x02\x03"), readBytes((root() / "thumbs/2.jpg").string()));
    // Exactly one entry in the folder means that saving leaves no temporary file beside the
    // thumbnail.
    EXPECT_EQ(1,
              std::distance(fs::directory_iterator(root() / "thumbs"), fs::directory_iterator()));
    // A successful save gives up the held bytes, so a second save has nothing to write. Reads now
    // come from the file, which is why they can be repeated.
    EXPECT_FALSE(saved->saveThumbnail());
    for (int round = 0; round < 2; ++round) {
        saved->thumbnailData(out);
        ASSERT_TRUE(out);
        EXPECT_EQ(*bytes, *out);
    }

    // The unnamed stream creates an empty file and closes it at once. An empty file yields an
    // empty vector, while a missing one yields null.
    std::ofstream(root().string() + "/thumbs/empty.jpg");
    const i2::PhotoImplPtr empty = make(element("3"), {}, L"thumbs/empty.jpg");
    empty->thumbnailData(out);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->empty());
}

// A null pointer and an empty vector both count as nothing to save.
TEST_F(PhotoImplTest, NothingHeldWritesNoFile) {
    for (const i2::ByteVectorPtr& held :
         {i2::ByteVectorPtr(), boost::make_shared<i2::ByteVector>()}) {
        EXPECT_FALSE(make(element("1"), held, L"none/1.jpg")->saveThumbnail());
        EXPECT_FALSE(fs::exists(root() / "none/1.jpg"));
    }
}

TEST_F(PhotoImplTest, FailedThumbnailWriteKeepsTheBytes) {
    // A plain file named blocker makes it impossible to create the folder for blocker/1.jpg, so
    // the write fails and the bytes must stay available.
    std::ofstream(root().string() + "/blocker") << "a file where a folder should be";
    const i2::PhotoImplPtr photo = make(element("1"), bytes, L"blocker/1.jpg");
    EXPECT_FALSE(photo->saveThumbnail());
    i2::ByteVectorPtr out;
    photo->thumbnailData(out);
    ASSERT_TRUE(out);
    EXPECT_EQ(*bytes, *out);
}

TEST_F(PhotoImplTest, TagsGoIntoJpegsOnly) {
    const fs::path jpeg = root() / "media/1.jpg";
    fs::create_directories(jpeg.parent_path());
    // The redirect puts error messages into the compared text, so a complaint from convert stops
    // the test here.
    ASSERT_EQ("", run("convert -size 32x24 xc:orange '" + jpeg.string() + "' 2>&1"));
    InstagramElementDescription e = element("1", 1000000000);
    e.caption = "Évening #sun by the #sea_side";
    e.owner_username = "anna";
    e.post_url = "https://site/p/abc/";
    make(e)->writeTags();
    // The -S option prints each tag as "Name: value" on its own line. The searches below include
    // the line end, so a value with extra text after it does not pass.
    const std::string tags =
        run("exiftool -S -UserComment -Artist -XPAuthor -XPComment -XPKeywords "
            "-ImageDescription '" +
            jpeg.string() + "'");
    EXPECT_NE(std::string::npos, tags.find("UserComment: Évening #sun by the #sea_side\n")) << tags;
    EXPECT_NE(std::string::npos, tags.find("Artist: anna\n")) << tags;
    EXPECT_NE(std::string::npos, tags.find("XPAuthor: anna\n")) << tags;
    EXPECT_NE(std::string::npos, tags.find("XPComment: Évening #sun by the #sea_side\n")) << tags;
    // The keywords are the caption's hashtags without "#", joined by semicolons.
    EXPECT_NE(std::string::npos, tags.find("XPKeywords: sun;sea_side\n")) << tags;
    EXPECT_NE(std::string::npos, tags.find("ImageDescription: https://site/p/abc/\n")) << tags;

    // The same JPEG bytes under a video name and with the video flag set must stay unchanged.
    const fs::path video = root() / "media/2.mp4";
    fs::copy_file(jpeg, video);
    const std::string before = readBytes(video.string());
    e.is_video = true;
    make(e, {}, L"t", L"media/2.mp4")->writeTags();
    EXPECT_EQ(before, readBytes(video.string()));
    make(e, {}, L"t", L"media/missing.jpg")->writeTags();
}

TEST_F(PhotoImplTest, FileTimeFollowsTheElementsDate) {
    const fs::path file = root() / "media/1.mp4";
    fs::create_directories(file.parent_path());
    std::ofstream(file.string()) << "x";
    // A known old time shows whether setFileTime touched the file: without a date in the element
    // it must stay 5000.
    fs::last_write_time(file, 5000);
    InstagramElementDescription e = element("1");
    e.is_video = true;
    make(e, {}, L"t", L"media/1.mp4")->setFileTime();
    EXPECT_EQ(5000, fs::last_write_time(file));
    e.taken_at = 1000000000;
    make(e, {}, L"t", L"media/1.mp4")->setFileTime();
    EXPECT_EQ(1000000000, fs::last_write_time(file));
    make(e, {}, L"t", L"media/missing.mp4")->setFileTime();
}

struct OrderCase {
    InstagramElementDescription a;
    InstagramElementDescription b;
    bool equal;
    bool newer;
};

TEST(ElementOrder, IdKeysAndDatesDecide) {
    // Ids compare as numbers, so 12 is newer than 9 although it sorts first as text. The part from
    // the underscore on is ignored, which makes 123_1 and 123_2 equal. With two dates the later
    // one is newer, but one id stays equal whatever its dates. Ids that are no numbers compare as
    // text.
    const std::vector<OrderCase> cases = {
        {element("12"), element("9"), false, true},
        {element("9"), element("12"), false, false},
        {element("123_1"), element("123_2"), true, false},
        {element("1", 200), element("99", 100), false, true},
        {element("99", 100), element("1", 200), false, false},
        {element("1", 0), element("99", 200), false, false},
        {element("99", 200), element("1", 0), false, true},
        {element("5", 100), element("5", 200), true, false},
        {element("b"), element("a"), false, true},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.a.id + " vs " + c.b.id);
        EXPECT_EQ(c.equal, c.a == c.b);
        EXPECT_EQ(!c.equal, c.a != c.b);
        EXPECT_EQ(c.newer, c.a > c.b);
        EXPECT_EQ(!c.newer, c.a <= c.b);
        EXPECT_EQ(c.newer || c.equal, c.a >= c.b);
        EXPECT_EQ(!c.newer && !c.equal, c.a < c.b);
    }
}

}  // namespace

namespace {

// The photo order sorts, so it must be a strict weak ordering on any mix of
// records, including ids with one prefix and timed records among untimed.
TEST(PhotoOrder, IsAStrictWeakOrderingThatKeepsOldestFirst) {
    const auto make = [](const std::string& id, boost::optional<std::int64_t> time) {
        return element(id, time);
    };
    // Shared id prefixes, absent, zero and negative times and an empty id are mixed on purpose,
    // because switching between time and id as the key is what can break transitivity.
    const std::vector<InstagramElementDescription> mixed = {
        make("3_1", 100), make("3_2", 300),      make("2", boost::none), make("1", 200),
        make("10", 0),    make("9", -5),         make("1_x", 200),       make("99_a", 300),
        make("100", 100), make("", boost::none),
    };
    const auto less = corvane::instagram2::photoOrderLess;
    for (const auto& a : mixed) {
        EXPECT_FALSE(less(a, a)) << a.id;
        for (const auto& b : mixed) {
            EXPECT_FALSE(less(a, b) && less(b, a)) << a.id << " " << b.id;
            for (const auto& c : mixed) {
                EXPECT_FALSE(less(a, b) && less(b, c) && !less(a, c));
                // Records that are neither less nor greater count as equivalent, and that relation
                // must be transitive too, or std::sort has undefined behaviour.
                const bool ab = !less(a, b) && !less(b, a);
                const bool bc = !less(b, c) && !less(c, b);
                EXPECT_FALSE(ab && bc && (less(a, c) || less(c, a)));
            }
        }
    }
    // Sound data keeps its order: by time, and by numeric id without one.
    EXPECT_TRUE(less(make("900", 100), make("8", 200)));
    EXPECT_TRUE(less(make("99", boost::none), make("100", boost::none)));
    // The shared prefix 5 does not make these two equivalent here: their times still separate
    // them.
    EXPECT_TRUE(less(make("5_a", 100), make("5_b", 200)));
}

}  // namespace
