/*
 * Checks the addresses that Vellumo::ApplicationLinks returns: scheme, host, path and query. The
 * first test walks one table twice, once with no link parameters and once with them set, then
 * compares the hosts with each other; the others cover the mail and brand values, the crash report
 * key and the installed instance. The tests share state that outlives a single test: the UrlParams
 * object, the stored crash key setting and the installed links object. The tests that create link
 * parameters release them at the end, and the key test removes its setting.
 */
#include "app/ApplicationLinks.h"

#include "AppTestSupport.h"
#include "feedback/TestLinks.h"
#include "feedback/UrlParams.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSettings>
#include <QUrl>
#include <QUrlQuery>

#include <map>
#include <memory>

namespace {

using Feedback::UrlParams;
using Getter = QString (Vellumo::ApplicationLinks::*)() const;

// The kinds of host an address may live on.
enum class Host { Download, Site, BareSite, Feedback, Facebook, Twitter, Youtube, Reddit, Crash };

struct LinkCase {
    const char* name;
    Getter getter;
    // A label for grouping rows, not a host name: rows with the same label must turn out to share
    // one host.
    Host host;
    // A pattern the whole path must match.
    const char* path;
    // True means two things: the address carries source, affiliate and redirect-locale, and it is
    // empty while no link parameters exist.
    bool linkParameters;
};

// Paths are regular expressions, so a literal dot is written "\\.". An empty pattern demands no
// path at all, which is what separates "site" from "site root" with its "/".
const LinkCase kLinks[] = {
    {"appcast", &Vellumo::ApplicationLinks::appcastUrl, Host::Download,
     "/app/appcast/vellumo\\.xml", false},
    {"site", &Vellumo::ApplicationLinks::siteUrl, Host::Site, "", true},
    {"plain site", &Vellumo::ApplicationLinks::plainSiteUrl, Host::Site, "", false},
    {"store", &Vellumo::ApplicationLinks::storeUrl, Host::BareSite, "/store", true},
    {"help", &Vellumo::ApplicationLinks::helpCenterUrl, Host::BareSite,
     "/howto/howto-make-slideshow", true},
    {"thanks", &Vellumo::ApplicationLinks::thanksUrl, Host::Site, "/thanks-for-installing", true},
    {"feedback", &Vellumo::ApplicationLinks::feedbackUrl, Host::Feedback, "", true},
    {"facebook", &Vellumo::ApplicationLinks::facebookUrl, Host::Facebook, "/\\w+", false},
    {"messages", &Vellumo::ApplicationLinks::messagesUrl, Host::Download,
     "/app/messages/slideshow\\.xml", false},
    {"news", &Vellumo::ApplicationLinks::newsUrl, Host::Download, "/app/path/to/news\\.json",
     false},
    {"twitter", &Vellumo::ApplicationLinks::twitterUrl, Host::Twitter, "/\\w+", false},
    {"youtube", &Vellumo::ApplicationLinks::youtubeUrl, Host::Youtube, "/channel/[\\w-]+", false},
    {"reddit", &Vellumo::ApplicationLinks::redditUrl, Host::Reddit, "/r/\\w+/", false},
    {"site root", &Vellumo::ApplicationLinks::siteRootUrl, Host::Site, "/", false},
    {"alternate site root", &Vellumo::ApplicationLinks::alternateSiteRootUrl, Host::Site, "/",
     false},
    {"crash report", &Vellumo::ApplicationLinks::crashReportUrl, Host::Crash, "/api/\\d+/minidump/",
     false},
    {"crash settings", &Vellumo::ApplicationLinks::crashReportSettingsUrl, Host::Download,
     "/app/settings/vellumo\\.crash\\.json", false},
    {"video tutorial", &Vellumo::ApplicationLinks::videoTutorialUrl, Host::BareSite,
     "/video/how-to-use-vellumo", true},
    {"advertisement", &Vellumo::ApplicationLinks::advertisementUrl, Host::Download,
     "/app/advertisement/vellumo\\.xml", false},
};

// The link parameters made anew with these texts.
void makeUrlParams(const QString& source, const QString& locale, const QString& affiliate) {
    // Dropping the earlier set first lets one test call this repeatedly with different texts.
    UrlParams::release();
    UrlParams::create(source, locale, affiliate);
}

QString withoutQuery(const QString& url) {
    return QUrl(url).adjusted(QUrl::RemoveQuery).toString(QUrl::FullyEncoded);
}

}  // namespace

TEST(ApplicationLinks, EachAddressHasItsFormPathAndTheParametersOfTheMoment) {
    const Vellumo::ApplicationLinks links;

    // Before the link parameters exist the marked addresses read as
    // UrlParams gives them then: empty.
    UrlParams::release();
    // Comparing the two flags checks both directions: a marked row must be empty, and an unmarked
    // row must already have its address.
    for (const LinkCase& link : kLinks)
        EXPECT_EQ((links.*link.getter)().isEmpty(), link.linkParameters) << link.name;

    makeUrlParams("vellumo", "de", "aff-1");
    std::map<Host, QString> hosts;
    for (const LinkCase& link : kLinks) {
        SCOPED_TRACE(link.name);
        // Strict parsing makes a malformed address invalid instead of quietly repairing it.
        const QUrl url((links.*link.getter)(), QUrl::StrictMode);
        ASSERT_TRUE(url.isValid());
        EXPECT_EQ(url.scheme(), "https");
        // The anchors force a whole match, so "/\\w+" accepts "/abc" but not "/abc/". The pattern
        // is inserted without a group, so a row must not use a top-level "|", which would split
        // the anchors between its branches.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A%1\\z").arg(link.path))
                        .match(url.path())
                        .hasMatch())
            << url.path().toStdString();
        // Every address of one kind of host has the same host.
        const auto known = hosts.emplace(link.host, url.host());
        // emplace keeps an existing entry, so the first row of a kind sets the host and later rows
        // are compared with it.
        EXPECT_EQ(url.host(), known.first->second);

        const QUrlQuery query(url);
        if (link.linkParameters) {
            EXPECT_EQ(query.queryItemValue("source"), "vellumo");
            EXPECT_EQ(query.queryItemValue("affiliate"), "aff-1");
            EXPECT_EQ(query.queryItemValue("redirect-locale"), "de");
        } else if (link.host != Host::Crash) {
            // The crash report address is exempt because it carries its own sentry_key item.
            EXPECT_FALSE(url.hasQuery());
        }
    }
    // One entry for each Host enumerator; a new kind needs a row in the table and a new count
    // here. Stopping on a mismatch also keeps the lookups below from inserting empty hosts.
    ASSERT_EQ(hosts.size(), 9u);
    EXPECT_TRUE(hosts[Host::Site].startsWith("www."));
    EXPECT_EQ(hosts[Host::Site], "www." + hosts[Host::BareSite]);
    for (Host other : {Host::Download, Host::Feedback})
        EXPECT_TRUE(hosts[other].endsWith("." + hosts[Host::BareSite]));
    EXPECT_NE(hosts[Host::Download], hosts[Host::Site]);
    EXPECT_NE(hosts[Host::Feedback], hosts[Host::Site]);
    EXPECT_TRUE(hosts[Host::Facebook].endsWith("facebook.com"));
    EXPECT_TRUE(hosts[Host::Twitter].endsWith("twitter.com"));
    EXPECT_TRUE(hosts[Host::Youtube].endsWith("youtube.com"));
    EXPECT_TRUE(hosts[Host::Reddit].endsWith("reddit.com"));

    // The same fixed address below the parameters, and those of the moment.
    EXPECT_EQ(withoutQuery(links.siteUrl()), links.plainSiteUrl());
    EXPECT_EQ(links.siteRootUrl(), links.plainSiteUrl() + "/");
    makeUrlParams("other", "fr", "");
    // The links object predates the new texts, so this shows that parameters are read at each
    // call.
    const QUrlQuery later(QUrl(links.storeUrl()));
    EXPECT_EQ(later.queryItemValue("source"), "other");
    EXPECT_EQ(later.queryItemValue("redirect-locale"), "fr");
    // An empty affiliate leaves the item out altogether, rather than adding it without a value.
    EXPECT_FALSE(later.hasQueryItem("affiliate"));
    UrlParams::release();
}

TEST(ApplicationLinks, TheFamilyPagesMailAndBrandHaveTheirForms) {
    makeUrlParams("vellumo", "de", "");
    const Vellumo::ApplicationLinks links;
    // In a mailto address the mailbox is the path, which is why the pattern is matched against
    // that.
    const QUrl mail(links.supportMailUrl());
    EXPECT_EQ(mail.scheme(), "mailto");
    EXPECT_TRUE(QRegularExpression("\\A[\\w.-]+@[\\w.-]+\\.\\w+\\z").match(mail.path()).hasMatch())
        << mail.path().toStdString();
    // Link parameters exist at this point, so an absent query shows that they are not added here.
    EXPECT_FALSE(mail.hasQuery());

    EXPECT_EQ(links.brandName(), "tollwick");

    const QUrl instagram(links.instagramUrl());
    EXPECT_EQ(instagram.scheme(), "https");
    EXPECT_TRUE(instagram.host().endsWith("instagram.com"));
    EXPECT_TRUE(QRegularExpression("\\A/\\w+/\\z").match(instagram.path()).hasMatch());
    EXPECT_FALSE(instagram.hasQuery());
    UrlParams::release();
}

TEST(ApplicationLinks, TheCrashReportKeyComesFromItsSetting) {
    const Vellumo::ApplicationLinks links;
    // The key in use before this test stores one, kept for comparison after the setting is
    // removed.
    const QString key = QUrlQuery(QUrl(links.crashReportUrl())).queryItemValue("sentry_key");
    EXPECT_TRUE(QRegularExpression("\\A[0-9a-f]{32}\\z").match(key).hasMatch())
        << key.toStdString();

    const struct {
        const char* stored;
        const char* query;
    } cases[] = {
        {"0123456789abcdef0123456789abcdef", "sentry_key=0123456789abcdef0123456789abcdef"},
        // A stored value cannot add query items of its own.
        {"k&x=1#f", "sentry_key=k%26x%3D1%23f"},
    };
    for (const auto& c : cases) {
        QSettings().setValue(Vellumo::ApplicationLinks::crashReportKeySettingsKey(), c.stored);
        const QUrl url(links.crashReportUrl());
        // Compared in encoded form, where "&", "=" and "#" must appear as %26, %3D and %23. Left
        // raw, "&" would start a second item and "#" a fragment.
        EXPECT_EQ(url.query(QUrl::FullyEncoded), c.query) << c.stored;
        EXPECT_FALSE(url.hasFragment());
    }
    QSettings().remove(Vellumo::ApplicationLinks::crashReportKeySettingsKey());
    EXPECT_EQ(QUrlQuery(QUrl(links.crashReportUrl())).queryItemValue("sentry_key"), key);
}

TEST(ApplicationLinks, TheFamilyInstanceIsTheInstalledObjectOfTheFamilyKind) {
    // Holds only if nothing earlier in the same process has installed a links object; this test
    // leaves one installed when it ends.
    EXPECT_EQ(Feedback::Links::instance(), nullptr);
    EXPECT_EQ(Brennic::ApplicationLinks::instance(), nullptr);

    Feedback::Links::setInstance(std::make_unique<corvane_test::TestLinks>());
    EXPECT_NE(Feedback::Links::instance(), nullptr);
    EXPECT_EQ(Brennic::ApplicationLinks::instance(), nullptr) << "another kind of links";

    auto links = std::make_unique<Vellumo::ApplicationLinks>();
    // Ownership moves away on the next line, so the plain pointer is taken first to identify the
    // object afterwards.
    Vellumo::ApplicationLinks* installed = links.get();
    Feedback::Links::setInstance(std::move(links));
    EXPECT_EQ(Brennic::ApplicationLinks::instance(), installed);
    // newsUrl does not depend on link parameters, so two real addresses are compared even with
    // none set.
    EXPECT_EQ(Feedback::Links::instance()->newsUrl(), installed->newsUrl());
}
