// Reading the news feed, a JSON document {"news": [...]}, into news
// objects. Items, slides and content items in error are left out, each with
// one log line; the log goes to the given function. GUI thread (the objects
// made belong to the caller's thread).
#pragma once

#include "feedback/NewsItems.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <functional>
#include <vector>

namespace Feedback {

class NewsFeedParser {
public:
    typedef std::vector<QSharedPointer<NewsFragment>> News;
    typedef std::function<void(const QString&)> Log;

    explicit NewsFeedParser(Log log);

    // False when the document has no "news" array (the error of a missing
    // member is logged); otherwise true with the items read, maybe none.
    bool parse(const nlohmann::json& document, News& news) const;

private:
    bool parseNewsNode(const nlohmann::json& document, News& news) const;
    bool parseSlideNode(const nlohmann::json& value, NewsFragment::Slides& slides) const;
    bool parseSlideItemNode(const nlohmann::json& value, NewsSlideItem::Items& items) const;
    bool parseNewsContentButtonItem(const nlohmann::json& value, NewsSlideItem::Items& items) const;

    Log log_;
};

}  // namespace Feedback
