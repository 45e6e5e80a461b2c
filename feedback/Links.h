// The addresses the application talks to or opens: service feeds, crash
// reporting, the support mail and the maker's web pages. The application
// shell implements this interface and installs one process-wide object
// before anything reads it; readers then use instance() without a lock.
#pragma once

#include <QString>

#include <memory>

namespace Feedback {

class Links {
public:
    // The held object, null before the first setInstance. Not owned.
    static Links* instance();
    // Takes `links` over, makes it the held object, then deletes the one
    // held before.
    static void setInstance(std::unique_ptr<Links> links);

    virtual QString appcastUrl() const = 0;
    virtual QString supportMailUrl() const = 0;
    virtual QString siteUrl() const = 0;
    virtual QString plainSiteUrl() const = 0;
    virtual QString storeUrl() const = 0;
    virtual QString helpCenterUrl() const = 0;
    virtual QString thanksUrl() const = 0;
    virtual QString feedbackUrl() const = 0;
    virtual QString facebookUrl() const = 0;
    virtual QString messagesUrl() const = 0;
    virtual QString newsUrl() const = 0;
    virtual QString twitterUrl() const = 0;
    virtual QString youtubeUrl() const = 0;
    virtual QString redditUrl() const = 0;
    virtual QString siteRootUrl() const = 0;
    virtual QString alternateSiteRootUrl() const = 0;
    virtual QString brandName() const = 0;
    virtual QString crashReportUrl() const = 0;
    virtual QString crashReportSettingsUrl() const = 0;
    virtual ~Links();
    virtual QString videoTutorialUrl() const = 0;
    virtual QString advertisementUrl() const = 0;
};

}  // namespace Feedback
