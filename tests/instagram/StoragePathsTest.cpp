/*
 * Checks how a storage root and a subscription become folder and thumbnail paths, and how photo
 * paths change between their stored and absolute forms. The tests compare path strings only and
 * need no such folders on disk. Expected paths are written with forward slashes throughout, so the
 * tables assume POSIX path rules.
 */
#include "corvane/instagram/storage_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace corvane::instagram2;

// The display name may be left out because only the location rows depend on it.
SubscriptionRef subscription(int type, const std::string& query,
                             const std::string& displayName = std::string()) {
    SubscriptionRef s;
    s.type = type;
    s.query = query;
    s.displayName = displayName;
    return s;
}

// A hashtag folder starts with "#" and a location folder joins display name and id, as in "Paris
// (123)"; a user and that user's saved posts share one folder. Unsuitable characters are replaced
// one for one, so "a:b?" becomes "a_b_", and the reserved name "con" gets an underscore in front.
// The storage part is normalised as well: "/data//x/./" counts as "/data/x".
TEST(SubscriptionFolderPath, NamesByType) {
    struct Case {
        SubscriptionRef subscription;
        std::wstring storage;
        std::wstring expected;
    };
    const Case cases[] = {
        {subscription(SubscriptionUser, "jane"), L"/data", L"/data/jane"},
        {subscription(SubscriptionSaved, "jane"), L"/data", L"/data/jane"},
        {subscription(SubscriptionHashtag, "sunset"), L"/data", L"/data/#sunset"},
        {subscription(SubscriptionLocation, "123", "Paris"), L"/data", L"/data/Paris (123)"},
        {subscription(SubscriptionUser, "a/b"), L"/data", L"/data/a_b"},
        {subscription(SubscriptionUser, "a:b?"), L"/data", L"/data/a_b_"},
        {subscription(SubscriptionUser, "con"), L"/data", L"/data/_con"},
        {subscription(SubscriptionUser, "jane"), L"/data//x/./", L"/data/x/jane"},
        {subscription(SubscriptionUser, "jane"), L"/data/x/..", L"/data/jane"},
        // Names that would be the storage folder or its parent, or nothing.
        {subscription(SubscriptionUser, ".."), L"/data", L"/data/__"},
        {subscription(SubscriptionUser, "."), L"/data", L"/data/_"},
        {subscription(SubscriptionUser, ""), L"/data", L"/data/_"},
        {subscription(SubscriptionUser, "\xff\xfe"), L"/data", L"/data/_"},
        {subscription(SubscriptionUser, "../.."), L"/data", L"/data/.._.."},
        {subscription(SubscriptionLocation, ")", ".. ("), L"/data", L"/data/.. ( ())"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(subscriptionFolderPath(c.storage, c.subscription), c.expected)
            << c.subscription.query;
}

TEST(SubscriptionFolderPath, SubFoldersAndThumbnails) {
    const SubscriptionRef tag = subscription(SubscriptionHashtag, "sunset");
    EXPECT_EQ(storiesFolderPath(L"/data", tag), L"/data/#sunset/story");
    EXPECT_EQ(highlightsFolderPath(L"/data", tag), L"/data/#sunset/highlights");
    EXPECT_EQ(taggedFolderPath(L"/data", tag), L"/data/#sunset/tagged");
    EXPECT_EQ(thumbnailFilePath(L"/data", tag, L"p1.jpg"), L"/data/#sunset/.thumb.p1.jpg");
    // A file name cannot lead the thumbnail out of the subscription folder.
    EXPECT_EQ(thumbnailFilePath(L"/data", tag, L"/../../etc/x"),
              L"/data/#sunset/.thumb._.._.._etc_x");
}

TEST(PhotoPaths, AbsoluteAndRelativeForms) {
    const boost::optional<std::wstring> storage(L"/store");
    const boost::optional<std::wstring> none;
    struct Case {
        boost::optional<std::wstring> storage;
        std::wstring stored;
        std::wstring absolute;
    };
    // A stored path that is already absolute wins over the storage folder, a trailing slash on the
    // folder is not doubled, and without a storage folder the stored text comes back unchanged.
    const Case absoluteCases[] = {
        {storage, L"jane/1.jpg", L"/store/jane/1.jpg"},
        {storage, L"/elsewhere/1.jpg", L"/elsewhere/1.jpg"},
        {boost::optional<std::wstring>(L"/store/"), L"jane/1.jpg", L"/store/jane/1.jpg"},
        {none, L"jane/1.jpg", L"jane/1.jpg"},
    };
    for (const Case& c : absoluteCases)
        EXPECT_EQ(absolutePhotoPath(c.storage, c.stored), c.absolute) << c.stored;

    EXPECT_EQ(relativePhotoPath(storage, L"/store/jane/1.jpg"), L"jane/1.jpg");
    // A photo outside the storage folder is still stored relative to it, by climbing out first:
    // from "/store" the way to "/other/1.jpg" is "../other/1.jpg".
    EXPECT_EQ(relativePhotoPath(storage, L"/other/1.jpg"), L"../other/1.jpg");
    EXPECT_EQ(relativePhotoPath(storage, L"jane/1.jpg"), L"jane/1.jpg");
    EXPECT_EQ(relativePhotoPath(none, L"/store/jane/1.jpg"), L"/store/jane/1.jpg");
    // Stored and read back.
    EXPECT_EQ(absolutePhotoPath(storage, relativePhotoPath(storage, L"/store/a/b.jpg")),
              L"/store/a/b.jpg");
}

// The inputs are empty or plain ASCII, so each character is expected to widen to the same
// character.
TEST(FsNativeToWide, ConvertsThroughThePathEncoding) {
    EXPECT_EQ(corvane::fs_native_to_wide(""), L"");
    EXPECT_EQ(corvane::fs_native_to_wide("/data/a b"), L"/data/a b");
}

}  // namespace
