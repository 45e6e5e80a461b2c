// Outside bytes through the news parser, then every property the user
// interface reads. The parse never throws; every item, slide and button it
// keeps is whole.
#include "feedback/NewsFeed.h"

#include <corvane/json.h>

#include <boost/log/core/core.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// The fuzz target opens no links. Weak: where the whole feedback library is
// linked (the replay build), its definition is taken; no input reaches it.
__attribute__((weak)) void Feedback::detail::openNewsLink(const QString&, bool) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    boost::log::core::get()->set_logging_enabled(false);
    const std::string text(reinterpret_cast<const char*>(data), size);
    Feedback::NewsFeedParser parser([](const QString&) {});
    Feedback::NewsFeedParser::News news;
    parser.parse(corvane::json_parse(text), news);
    for (const auto& item : news) {
        if (!item) std::abort();
        const QList<QObject*> slides = item->slides();
        if (slides.size() != item->slideCount()) std::abort();
        for (QObject* object : slides) {
            auto* slide = qobject_cast<Feedback::NewsSlideItem*>(object);
            if (!slide || slide->items().size() != slide->count()) std::abort();
            for (QObject* content : slide->items()) {
                auto* button = qobject_cast<Feedback::NewsContentButtonItem*>(content);
                if (!button || button->type() != Feedback::NewsContentAbstractItem::Button)
                    std::abort();
            }
        }
    }
    return 0;
}
