/*
 * Runs the fetch cycle of the news and opens news links. An update sends the request, the answer
 * is parsed into items that replace the list behind the model, and handling the answer then starts
 * the timer for the next update. The first update has to be called from outside, as construction
 * only prepares the timer.
 */
#include "feedback/NewsCenter.h"

#include "base/Dispatch.h"
#include "base/Launcher.h"
#include "feedback/NewsFeed.h"
#include "feedback/UrlParams.h"

#include <corvane/http/requests_pool.h>
#include <corvane/json.h>

#include <QUrl>

namespace Feedback {

// The model is given the address of `list_`, so `list_` must stay declared before `model_`: it is
// then built first and destroyed last.
NewsCenter::NewsCenter(QSharedPointer<corvane::http::HttpRequestsPool> pool, const QString& url)
    : model_(&list_), pool_(std::move(pool)), url_(url) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &NewsCenter::update);
}

// Defined here because destroying `request_` needs the complete request type, which the header
// only declares.
NewsCenter::~NewsCenter() = default;

void NewsCenter::update() {
    // This path starts no timer, so the centre rests until update is called again.
    if (url_.isEmpty() || !pool_) {
        if (!idleReported_)
            log(Base::Log::InfoLevel, QStringLiteral("No news feed address: nothing is fetched"));
        idleReported_ = true;
        return;
    }
    if (!request_) {
        request_ = std::make_unique<corvane::http::HttpSimpleRequest>();
        request_->url = url_.toUtf8().toStdString();
        request_->method = 2;
        request_->version = 11;
    }
    pool_->performRequest(*request_, true,
                          Base::Dispatch::bind(&NewsCenter::onUpdateFinished, this));
}

void NewsCenter::onUpdateFinished(const corvane::http::HttpSimpleResponse& response) {
    if (response.error)
        log(Base::Log::ErrorLevel, QStringLiteral("failed to download"));
    else
        log(Base::Log::InfoLevel, QStringLiteral("downloaded"));
    const nlohmann::json document = corvane::json_parse(response.content);
    bool parsed = false;
    if (!response.error && !document.is_null()) {
        NewsFeedParser parser(
            [](const QString& line) { Base::Log::info(QStringLiteral("NewsCenter"), line); });
        NewsFeedParser::News news;
        parsed = parser.parse(document, news);
        if (parsed) {
            Base::NotifyList::Items items;
            for (auto& item : news) items.append(item);
            // Cleared only once the answer has parsed; an empty news array also counts as parsed
            // and empties the list.
            list_.clear();
            list_.append(items);
        }
    }
    timer_.start(parsed ? kParsedReloadMs : kFailedReloadMs);
}

void NewsCenter::open(const QString& url) {
    detail::openNewsLink(url, false);
}

void NewsCenter::log(int level, const QString& text) {
    logger_.write(level, text.toUtf8().toStdString());
}

namespace detail {

void openNewsLink(const QString& url, bool withLocale) {
    const QUrl target(
        UrlParams::addParams(
            url, withLocale ? UrlParams::Options(UrlParams::LocaleOption) : UrlParams::Options()),
        QUrl::TolerantMode);
    const QString scheme = target.scheme().toLower();
    // addParams gives an empty text when no UrlParams object exists; its scheme is empty too, so
    // such a link is refused here.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        Base::Log::warning(QStringLiteral("NewsCenter"),
                           QStringLiteral("Not opening \"%1\": only web addresses open").arg(url));
        return;
    }
    Base::Launcher::openUrl(target);
}

}  // namespace detail

}  // namespace Feedback
