// The application's addresses: the pages every application of the family
// shares (home page, support mail, feedback site, social pages) and the
// pages and feeds of this application (update, messages, news and
// advertisement feeds, crash reporting, help, store, tutorial).
//
// The application initializer installs one Vellumo::ApplicationLinks through
// Feedback::Links::setInstance before start-up runs; it then lives until the
// process ends. The objects hold no data: every fixed address is built once,
// on the first call of its getter, and the getters marked "with link
// parameters" pass it through Feedback::UrlParams on each call, so the
// parameters are those of the moment. Any thread; the callers are on the GUI
// thread.
#pragma once

#include "feedback/Links.h"

#include <QString>

namespace Brennic {

class ApplicationLinks : public virtual Feedback::Links {
public:
    // The installed links object as a family object; null when none is
    // installed or it is of another kind.
    static ApplicationLinks* instance();

    QString supportMailUrl() const final;
    // With link parameters.
    QString siteUrl() const final;
    QString plainSiteUrl() const final;
    // With link parameters.
    QString thanksUrl() const final;
    // With link parameters.
    QString feedbackUrl() const final;
    QString facebookUrl() const final;
    QString twitterUrl() const final;
    QString youtubeUrl() const final;
    QString redditUrl() const final;
    QString siteRootUrl() const final;
    QString alternateSiteRootUrl() const final;
    QString brandName() const final;

    QString instagramUrl() const;
};

}  // namespace Brennic

namespace Vellumo {

class ApplicationLinks : public Brennic::ApplicationLinks {
public:
    // Settings key of the crash-report upload key; unset, the built-in key
    // is used. The key is never logged.
    static QString crashReportKeySettingsKey();

    ~ApplicationLinks() override;

    QString appcastUrl() const override;
    // With link parameters.
    QString storeUrl() const override;
    // With link parameters.
    QString helpCenterUrl() const override;
    QString messagesUrl() const override;
    QString newsUrl() const override;
    // The upload endpoint with the key read from the settings on each call.
    QString crashReportUrl() const override;
    QString crashReportSettingsUrl() const override;
    // With link parameters.
    QString videoTutorialUrl() const override;
    QString advertisementUrl() const override;
};

}  // namespace Vellumo
