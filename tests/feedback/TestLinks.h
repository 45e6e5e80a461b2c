// A Feedback::Links for tests: every address on 127.0.0.1 or a local
// mailbox, the parameterised ones passed through UrlParams as the
// application's links are. `destroyed` (when set) learns of its deletion.
#pragma once

#include "feedback/Links.h"
#include "feedback/UrlParams.h"

#include <functional>
#include <memory>

namespace corvane_test {

// Pages that belong to different sites have different ports, so a test can tell from the address
// alone which link was opened. The links are computed anew at each call and hold no state of their
// own.
class TestLinks : public Feedback::Links {
public:
    std::function<void()> destroyed;

    ~TestLinks() override {
        // An empty std::function throws when called, hence the check. The callback runs while the
        // object is being destroyed, so it must not use the object, and whatever it captured by
        // reference must still exist.
        if (destroyed) destroyed();
    }

    QString appcastUrl() const override { return "http://127.0.0.1:1/app/appcast/test.xml"; }
    QString supportMailUrl() const override { return "mailto:support@localhost"; }
    QString siteUrl() const override { return withLocale(plainSiteUrl()); }
    QString plainSiteUrl() const override { return "https://127.0.0.1:1"; }
    QString storeUrl() const override { return withLocale("https://127.0.0.1:1/store"); }
    QString helpCenterUrl() const override { return withLocale("https://127.0.0.1:1/howto"); }
    QString thanksUrl() const override {
        return withLocale("https://127.0.0.1:1/thanks-for-installing");
    }
    QString feedbackUrl() const override { return withLocale("https://127.0.0.1:2"); }
    QString facebookUrl() const override { return "https://127.0.0.1:3/page"; }
    QString messagesUrl() const override { return "https://127.0.0.1:1/app/messages/test.xml"; }
    QString newsUrl() const override { return "https://127.0.0.1:1/app/news.json"; }
    QString twitterUrl() const override { return "https://127.0.0.1:4/account"; }
    QString youtubeUrl() const override { return "https://127.0.0.1:5/channel/x"; }
    QString redditUrl() const override { return "https://127.0.0.1:6/r/x/"; }
    QString siteRootUrl() const override { return "https://127.0.0.1:1/"; }
    // Same address as the main root, so a test cannot tell the two apart by URL.
    QString alternateSiteRootUrl() const override { return siteRootUrl(); }
    QString brandName() const override { return "tollwick"; }
    QString crashReportUrl() const override { return "https://127.0.0.1:7/upload?key=k"; }
    QString crashReportSettingsUrl() const override {
        return "https://127.0.0.1:1/app/settings/test.crash.json";
    }
    QString videoTutorialUrl() const override { return withLocale("https://127.0.0.1:1/video"); }
    QString advertisementUrl() const override { return "https://127.0.0.1:1/app/ad.xml"; }

private:
    static QString withLocale(const QString& url) {
        return Feedback::UrlParams::addParams(url, Feedback::UrlParams::LocaleOption);
    }
};

// The application's parameters ("vellumo", German) and a TestLinks as the
// links of the process.
inline void installLinks() {
    Feedback::UrlParams::create(QStringLiteral("vellumo"), QStringLiteral("de"), QString());
    // Hands over ownership. Links that were set earlier are deleted by this call, so pointers to
    // them must not be kept across it.
    Feedback::Links::setInstance(std::make_unique<TestLinks>());
}

}  // namespace corvane_test
