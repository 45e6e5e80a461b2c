/*
 * Fetches banners and signals them to the user interface. Construction starts the feed load, and
 * until onProviderStateChanged() stores a ready provider, requests end without a banner.
 * retreive() applies the limits and passes on to retreiveIgnoringRestrictions(), which answers
 * from bannerCache_ or runs loadInternalAd() on a pool thread; internalRetreived() then takes the
 * result on the presenter's thread, decodes it, fills the cache and emits.
 */
#include "feedback/Advertisement.h"

#include "base/Dispatch.h"
#include "base/Platform.h"
#include "base/TextEncoding.h"
#include "feedback/LaunchStatistics.h"

#include <corvane/advertisement/feed.h>
#include <corvane/http/http_request.h>

#include <QFutureWatcher>
#include <QImage>
#include <QLocale>
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace Feedback {

namespace {

const int kVisibleSpacingSeconds = 30;
const int kHiddenSpacingSeconds = 180;

}  // namespace

Advertisement::Advertisement(corvane::http::HttpApplicationContext& context,
                             const QString& application, const QString& version, const QString& url)
    : context_(corvane::advertisement::details::sharingCopy(context)),
      clock_([] { return QDateTime::currentDateTime(); }) {
    // A name such as "en_US" splits into language "en" and country "US"; "C" has no second part
    // and leaves the country empty.
    const QStringList locale = QLocale::system().name().split(QLatin1Char('_'));
    const QString language = locale.value(0);
    const QString country = locale.size() >= 2 ? locale.at(1) : QString();
    // Without an address provider_ stays null, which turns later requests into no-ops.
    if (url.isEmpty()) {
        logger_.write(Base::Log::InfoLevel, "No advertisement feed address: no banner is fetched");
        return;
    }
    corvane::advertisement::provider::load(
        context, Base::utf8(url), Base::utf8(application), Base::utf8(Base::Platform::platform()),
        Base::utf8(version), Base::utf8(country), Base::utf8(language),
        Base::Dispatch::bind(&Advertisement::onProviderStateChanged, this));
}

Advertisement::~Advertisement() {
    // The feed's fetch thread must not run on into the process's exit; a
    // feed server that does not answer delays the end by the bound at most.
    if (!corvane::advertisement::provider::waitForFetches(std::chrono::seconds(2)))
        logger_.write(Base::Log::WarningLevel, "The advertisement feed is still being fetched");
}

void Advertisement::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    emit adEnabledChanged();
}

void Advertisement::setVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    emit visibleChanged();
}

void Advertisement::setClock(Clock clock) {
    clock_ = std::move(clock);
}

void Advertisement::onProviderStateChanged(
    corvane::advertisement::provider::State state,
    const boost::shared_ptr<corvane::advertisement::provider>& provider) {
    if (state != corvane::advertisement::provider::State::Ready) return;
    provider_ = provider;
    emit initialized();
}

void Advertisement::retreive(const QString& context) {
    const int runs = runCount();
    // A run count of 3 is the first to pass, or 10 while the banner area is hidden.
    if (!enabled_ || runs <= 2) return;
    int spacing = kVisibleSpacingSeconds;
    if (!visible_) {
        if (runs <= 9) return;
        spacing = kHiddenSpacingSeconds;
    }
    const QDateTime now = clock_();
    // secsTo() counts whole seconds, so with the area visible 30 is still refused and 31 passes.
    // An invalid lastRequest_ marks the first request, which has no spacing to keep.
    if (lastRequest_.isValid() && lastRequest_.secsTo(now) <= spacing) return;
    // Stamped before the provider is asked, so a request that yields no banner starts a new
    // spacing too.
    lastRequest_ = now;
    retreiveIgnoringRestrictions(context);
}

void Advertisement::retreive() {
    retreive(QString());
}

void Advertisement::retreiveIgnoringRestrictions(const QString& context) {
    if (!provider_) return;
    const boost::shared_ptr<corvane::advertisement::instance> banner =
        provider_->nextInstance(Base::utf8(context));
    if (!banner) return;
    const QString key = Base::fromUtf8(banner->bannerUrl());
    const auto cached = bannerCache_.constFind(key);
    if (cached != bannerCache_.constEnd()) {
        if (enabled_) emit retreived(adOf(*banner, cached.value()));
        return;
    }
    // The watcher is connected before it gets its future; otherwise a task that ends at once could
    // finish unnoticed. As a child of the presenter it is deleted with it.
    auto* watcher = new QFutureWatcher<InternalAd>(this);
    connect(watcher, &QFutureWatcher<InternalAd>::finished, this,
            &Advertisement::internalRetreived);
    watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), &Advertisement::loadInternalAd,
                          corvane::advertisement::details::sharingCopy(*context_), banner));
}

void Advertisement::retreiveIgnoringRestrictions() {
    retreiveIgnoringRestrictions(QString());
}

Advertisement::InternalAd Advertisement::loadInternalAd(
    const boost::shared_ptr<const corvane::http::HttpApplicationContext>& context,
    const boost::shared_ptr<corvane::advertisement::instance>& instance) {
    InternalAd result;
    result.instance = instance;
    if (!instance || instance->bannerUrl().empty()) return result;
    // An exception leaving the task would be rethrown by result() on the presenter's thread. The
    // loaded flag tells a failed download from a completed one without usable bytes.
    try {
        corvane::http::HttpRequest request = corvane::http::HttpRequest::fromContext(*context);
        if (!request.get(instance->bannerUrl(), false)) return result;
        result.loaded = true;
        result.data = QSharedPointer<std::vector<char>>::create(request.content().begin(),
                                                                request.content().end());
    } catch (...) {
    }
    return result;
}

void Advertisement::internalRetreived() {
    // Several downloads can run at once, so the sender tells which one has ended. It is still
    // emitting here, hence deleteLater() below.
    auto* watcher = static_cast<QFutureWatcher<InternalAd>*>(sender());
    if (!watcher) return;
    const InternalAd result = watcher->result();
    watcher->deleteLater();
    if (!result.loaded || !result.instance) return;
    QPixmap pixmap;
    if (result.data && !result.data->empty()) {
        try {
            const QImage image =
                QImage::fromData(reinterpret_cast<const uchar*>(result.data->data()),
                                 static_cast<int>(result.data->size()));
            if (!image.isNull()) pixmap = QPixmap::fromImage(image);
        } catch (...) {
            pixmap = QPixmap();
        }
    }
    // An image that does not decode is stored as a null pixmap, so its address is not downloaded
    // again; a failed download has returned above and is tried anew when its banner next comes up.
    bannerCache_.insert(Base::fromUtf8(result.instance->bannerUrl()), pixmap);
    // Checked on arrival because the state may have changed during the download. The unrestricted
    // request does not look at enabled_ earlier, so while disabled it only fills the cache.
    if (enabled_) emit retreived(adOf(*result.instance, pixmap));
}

Ad Advertisement::adOf(const corvane::advertisement::instance& banner,
                       const QPixmap& pixmap) const {
    Ad ad;
    ad.valid = true;
    ad.id = Base::fromUtf8(banner.id());
    ad.url = Base::fromUtf8(banner.url());
    ad.text = QString::fromStdWString(banner.text());
    ad.banner = pixmap;
    return ad;
}

}  // namespace Feedback
