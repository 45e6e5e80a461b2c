// The advertisement presenter: asks the feed provider to fetch the
// advertisement feed at construction, then, on request, takes the next
// banner of a named context, loads its image on Qt's global thread pool,
// caches the decoded image by address and hands the banner out in
// `retreived`. The restricted request also checks the enabled state, the
// launch count, the banner area's visibility and the spacing in time.
//
// One object per process, made with create(); GUI thread, except the banner
// tasks, which get their own copy of the HTTP context handle (sharing its
// settings and default headers) and the banner
// and touch nothing of the presenter, so a task still running when the
// presenter goes finishes safely and its result is dropped.
#pragma once

#include "base/Log.h"
#include "base/SafeSingleton.h"
#include "feedback/FeedbackChannel.h"
#include "feedback/MetaTypes.h"

#include <corvane/advertisement/provider.h>
#include <corvane/http/application_context.h>

#include <QDateTime>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPixmap>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <vector>

namespace Feedback {

// A banner ready for display.
struct Ad {
    bool valid = false;
    QString id;
    QString url;
    QString text;
    // Null when the image does not decode.
    QPixmap banner;
};

class Advertisement : public Base::SafeSingletonWithArgs<Advertisement> {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY adEnabledChanged)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)

public:
    typedef std::function<QDateTime()> Clock;

    // The result of a banner task.
    struct InternalAd {
        bool loaded = false;
        boost::shared_ptr<corvane::advertisement::instance> instance;
        QSharedPointer<std::vector<char>> data;
    };

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool visible() const { return visible_; }
    void setVisible(bool visible);

    // Where the restricted request takes "now" from; the local clock unless
    // set.
    void setClock(Clock clock);

    // The provider's outcome, on the GUI thread.
    void onProviderStateChanged(
        corvane::advertisement::provider::State state,
        const boost::shared_ptr<corvane::advertisement::provider>& provider);

    // The body of a banner task: the banner's image fetched with a request
    // built from `context`. Any thread.
    static InternalAd loadInternalAd(
        const boost::shared_ptr<const corvane::http::HttpApplicationContext>& context,
        const boost::shared_ptr<corvane::advertisement::instance>& instance);

    // Subject to enabled, the launch count (above 2; above 9 while hidden)
    // and a spacing of more than 30 s (180 s while hidden).
    Q_INVOKABLE void retreive(const QString& context);
    Q_INVOKABLE void retreive();
    Q_INVOKABLE void retreiveIgnoringRestrictions(const QString& context);
    Q_INVOKABLE void retreiveIgnoringRestrictions();

signals:
    void adEnabledChanged();
    void visibleChanged();
    void initialized();
    void retreived(const Feedback::Ad& ad);

protected slots:
    void internalRetreived();

protected:
    // Starts the feed fetch; throws boost::thread_resource_error when the
    // fetch thread cannot be made.
    Advertisement(corvane::http::HttpApplicationContext& context, const QString& application,
                  const QString& version, const QString& url);
    ~Advertisement() override;

private:
    Ad adOf(const corvane::advertisement::instance& banner, const QPixmap& pixmap) const;

    boost::shared_ptr<corvane::advertisement::provider> provider_;
    boost::shared_ptr<const corvane::http::HttpApplicationContext> context_;
    QMap<QString, QPixmap> bannerCache_;
    bool enabled_ = true;
    bool visible_ = true;
    QDateTime lastRequest_;
    Clock clock_;
    Base::Logger<FeedbackChannel, Advertisement, false, false> logger_;
};

}  // namespace Feedback

Q_DECLARE_METATYPE(Feedback::Ad)
