/*
 * Checks how UrlParams extends a link with source, affiliate, locale and download parameters, and
 * how Links holds the one object that supplies the application's addresses. Both are process-wide
 * state: UrlParams is created and released around the cases, while Links::setInstance takes
 * ownership and replaces what was there. The last test joins the two, reading a link whose text
 * depends on the current parameters.
 */
#include "feedback/UrlParams.h"

#include "TestLinks.h"

#include <gtest/gtest.h>

#include <memory>

using corvane_test::TestLinks;
using Feedback::Links;
using Feedback::UrlParams;

namespace {

// The process's UrlParams made anew with these texts.
void makeUrlParams(const QString& source, const QString& locale, const QString& affiliate) {
    // Released first, so nothing of the previous case's source, locale or affiliate remains.
    UrlParams::release();
    UrlParams::create(source, locale, affiliate);
}

}  // namespace

// Parameters are appended in the order source, affiliate, redirect-locale, download, with "?"
// before the first unless the link already has one. The source is left out when the link has
// "source=" or "ui_source=", the affiliate when it is empty or the link names its own. Locale and
// download are added even if present, so they can appear twice. The locale "en" adds nothing, but
// "EN" does, as that comparison minds case.
TEST(UrlParams, ParametersFollowTheLinkAndTheOptions) {
    const UrlParams::Options locale(UrlParams::LocaleOption);
    const UrlParams::Options all = UrlParams::LocaleOption | UrlParams::DownloadOption;
    const struct {
        const char* affiliate;
        const char* locale;
        const char* url;
        UrlParams::Options options;
        const char* expected;
    } cases[] = {
        {"", "de", "https://h/store", locale, "https://h/store?source=vellumo&redirect-locale=de"},
        {"", "de", "https://h/p?a=1", locale, "https://h/p?a=1&source=vellumo&redirect-locale=de"},
        // A "?" in the fragment still counts; parameters go at the very end.
        {"", "de", "https://h/p#top?x", locale,
         "https://h/p#top?x&source=vellumo&redirect-locale=de"},
        {"", "de", "https://h/p?ui_source=app", locale,
         "https://h/p?ui_source=app&redirect-locale=de"},
        {"aff", "de", "https://h/p?affiliate=mine", locale,
         "https://h/p?affiliate=mine&source=vellumo&redirect-locale=de"},
        {"aff", "de", "https://h/p", UrlParams::Options(),
         "https://h/p?source=vellumo&affiliate=aff"},
        // Values with a meaning inside URLs are encoded.
        {"a&b=c#d", "de", "https://h/p", locale,
         "https://h/p?source=vellumo&affiliate=a%26b%3Dc%23d&redirect-locale=de"},
        {"", "de", "https://h/p?redirect-locale=fr&download=true", all,
         "https://h/p?redirect-locale=fr&download=true&source=vellumo&redirect-locale=de"
         "&download=true"},
        {"", "en", "https://h/p", all, "https://h/p?source=vellumo&download=true"},
        {"", "EN", "https://h/p", locale, "https://h/p?source=vellumo&redirect-locale=EN"},
        {"", "pt-BR", "https://h/p", locale, "https://h/p?source=vellumo&redirect-locale=pt-BR"},
        {"", "de_DE", "https://h/p", locale, "https://h/p?source=vellumo&redirect-locale=de"},
        {"", "de", "https://h/p?source=x", UrlParams::Options(), "https://h/p?source=x"},
    };
    for (const auto& c : cases) {
        makeUrlParams("vellumo", c.locale, c.affiliate);
        EXPECT_EQ(UrlParams::addParams(c.url, c.options), QString(c.expected)) << c.url;
    }
    UrlParams::release();
    // Without parameters the result is an empty string, not the link unchanged.
    EXPECT_EQ(UrlParams::addParams("https://h/p", locale), QString());
}

// The three are pt-BR, zh-CN and zh-TW, matched in any case but only with a hyphen, and returned
// as they were spelled. "pt_BR" has an underscore and is cut to "pt". An empty text stands for the
// system locale, so zh_TW gives "zh".
TEST(UrlParams, LocalesAreKeptWholeOnlyForTheThreeRegionalCodes) {
    const struct {
        const char* given;
        const char* kept;
    } cases[] = {{"pt-br", "pt-br"}, {"ZH-cn", "ZH-cn"}, {"zh-TW", "zh-TW"}, {"pt_BR", "pt"},
                 {"de_DE", "de"},    {"en", "en"},       {"fr", "fr"},       {"", "zh"}};
    // CTest sets the system locale to zh_TW, whose name has an underscore.
    for (const auto& c : cases) EXPECT_EQ(UrlParams::normalizeLocale(c.given), c.kept) << c.given;
}

TEST(Links, NoInstanceUntilOneIsSetAndASecondReplacesTheFirst) {
    // Holds only if nothing in this process has set links before this test.
    EXPECT_EQ(Links::instance(), nullptr);
    auto first = std::make_unique<TestLinks>();
    // Kept as a plain pointer, since ownership moves to Links below and the unique_ptr becomes
    // null.
    TestLinks* firstObject = first.get();
    Links::setInstance(std::move(first));
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(Links::instance(), firstObject);

    auto second = std::make_unique<TestLinks>();
    TestLinks* secondObject = second.get();
    Links* seenWhileDeleted = nullptr;
    int deletions = 0;
    // Runs during the deletion of the first object and notes what instance() returns then. It must
    // be the second: the replacement is in place before the old object goes, so code called from a
    // destructor never meets a dying instance. The second object gets no callback, so its later
    // deletion does not touch these locals.
    firstObject->destroyed = [&] {
        ++deletions;
        seenWhileDeleted = Links::instance();
    };
    Links::setInstance(std::move(second));
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(seenWhileDeleted, secondObject);
    EXPECT_EQ(Links::instance(), secondObject);
}

TEST(Links, ParameterisedLinksFollowTheUrlParameters) {
    makeUrlParams("vellumo", "de", "");
    Links::setInstance(std::make_unique<TestLinks>());
    const QString store = Links::instance()->storeUrl();
    EXPECT_EQ(store, "https://127.0.0.1:1/store?source=vellumo&redirect-locale=de");
    // Reading again must give the same text, as parameters are not piled onto an earlier result.
    EXPECT_EQ(Links::instance()->storeUrl(), store);
    EXPECT_EQ(Links::instance()->messagesUrl(), "https://127.0.0.1:1/app/messages/test.xml");
    UrlParams::release();
}
