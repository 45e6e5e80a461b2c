/*
 * Turns the feed's JSON into news objects from the outside in: document, news items, slides,
 * buttons. The loops catch exceptions for each element, log them and go on, so a broken slide
 * costs only that slide and its news item stays. The readers throw on a missing member or a wrong
 * type, which is why the field reads carry no checks of their own.
 */
#include "feedback/NewsFeed.h"

#include <corvane/json.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace Feedback {

namespace {

const char* const kUrlOrSlides =
    "parseNewsNode: Error parse news: news item does not contain url or slides.";

// Throws when the member is missing or is not a string; the loops below rely on that to drop the
// element.
QString text(const nlohmann::json& value, const char* name) {
    return QString::fromStdString(value.at(name).get<std::string>());
}

// An optional string member: absent gives "", null or another type throws.
QString optionalText(const nlohmann::json& value, const char* name, const char* fallback = "") {
    return value.contains(name) ? text(value, name) : QString::fromUtf8(fallback);
}

// Milliseconds of a JSON number: integers as they are, fractions cut towards
// zero, booleans as 1 and 0. A fraction outside the 64-bit range is refused.
std::int64_t milliseconds(const nlohmann::json& value) {
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        // Written as a negated test so that NaN is refused too. The upper bound is exclusive
        // because 2^63 itself does not fit the type, while -2^63 does; 1500.9 passes and becomes
        // 1500.
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0))
            throw std::out_of_range("timestamp out of range");
        return static_cast<std::int64_t>(number);
    }
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    return value.get<std::int64_t>();
}

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

}  // namespace

NewsFeedParser::NewsFeedParser(Log log) : log_(std::move(log)) {}

bool NewsFeedParser::parse(const nlohmann::json& document, News& news) const {
    try {
        return parseNewsNode(document, news);
    } catch (const std::exception& error) {
        log_(QStringLiteral("parse: Error parse news: %1").arg(errorText(error)));
        return false;
    }
}

bool NewsFeedParser::parseNewsNode(const nlohmann::json& document, News& news) const {
    const nlohmann::json& items = document.at("news");
    if (!items.is_array()) return false;
    // Collected apart from `news`, so the caller's list stays untouched when the document is
    // refused.
    News result;
    for (const nlohmann::json& item : items) {
        try {
            const QString title = text(item, "title");
            const QString previewImage = text(item, "preview_image");
            const std::int64_t timestamp = milliseconds(item.at("timestamp"));
            // A malformed id text does not throw: the QUuid becomes null and the item is kept. A
            // missing or non-string id does drop the item.
            const QUuid id(text(item, "id"));
            const QString url = optionalText(item, "url");
            NewsFragment::Slides slides;
            if (corvane::json_has_value(item, "slides")) {
                // A value that is not an array is tolerated when a url is there. An array counts
                // as slides even if each slide in it was dropped.
                if (!parseSlideNode(item.at("slides"), slides) && url.isEmpty())
                    throw std::runtime_error(kUrlOrSlides);
            }
            result.push_back(QSharedPointer<NewsFragment>::create(
                title, previewImage, url, QDateTime::fromMSecsSinceEpoch(timestamp), id,
                std::move(slides)));
        } catch (const std::exception& error) {
            log_(QStringLiteral("parseNewsNode: Parse news item error: %1").arg(errorText(error)));
        }
    }
    news = std::move(result);
    return true;
}

bool NewsFeedParser::parseSlideNode(const nlohmann::json& value,
                                    NewsFragment::Slides& slides) const {
    if (!value.is_array()) return false;
    for (const nlohmann::json& slide : value) {
        try {
            const QString background = text(slide, "background");
            // The duration is a text, and a JSON number here makes the slide fail. stoi reads the
            // leading digits, so "2500ms" gives 2500, while "soon" throws and the slide is left
            // out.
            const int duration = std::stoi(optionalText(slide, "duration", "4000").toStdString());
            const QString caption = optionalText(slide, "text");
            NewsSlideItem::Items items;
            // The result is not looked at: a slide whose `items` is no array stays, without
            // content items.
            if (corvane::json_has_value(slide, "items"))
                parseSlideItemNode(slide.at("items"), items);
            slides.push_back(QSharedPointer<NewsSlideItem>::create(background, duration, caption,
                                                                   std::move(items)));
        } catch (const std::exception& error) {
            log_(
                QStringLiteral("parseSlideNode: Parse slide node error: %1").arg(errorText(error)));
        }
    }
    return true;
}

bool NewsFeedParser::parseSlideItemNode(const nlohmann::json& value,
                                        NewsSlideItem::Items& items) const {
    if (!value.is_array()) return false;
    for (const nlohmann::json& item : value) {
        try {
            // Content of another type is passed over without a log line; a missing type throws and
            // is logged.
            if (item.at("type").get<std::string>() == "app-button")
                parseNewsContentButtonItem(item, items);
        } catch (const std::exception& error) {
            log_(QStringLiteral("parseSlideItemNode: Parse item error: %1").arg(errorText(error)));
        }
    }
    return true;
}

bool NewsFeedParser::parseNewsContentButtonItem(const nlohmann::json& value,
                                                NewsSlideItem::Items& items) const {
    // Declared outside the try so that the handler can name the type; it stays "undefined" when
    // reading the type itself fails.
    QString type = QStringLiteral("undefined");
    try {
        type = text(value, "type");
        const QString url = text(value, "url");
        const QString caption = text(value, "text");
        items.push_back(QSharedPointer<NewsContentButtonItem>::create(caption, url));
        return true;
    } catch (const std::exception& error) {
        log_(QStringLiteral("parseNewsContentButtonItem: Parse item %1 error: %2")
                 .arg(type, errorText(error)));
        return false;
    }
}

}  // namespace Feedback
