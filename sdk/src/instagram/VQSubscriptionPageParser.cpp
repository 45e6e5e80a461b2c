/*
 * Reads subscription pages and page-info objects, mostly with event walkers that report each value
 * under a dotted path such as "root.media.count". The value callbacks sort these by path into
 * local structures, which are moved to the caller once the walk ends, even if the walk reports
 * failure. Media nodes arrive as text ranges, are parsed one by one and go straight into the
 * caller's vector. parsePageInfoDocument does the page-info job through the document model instead
 * and reports trouble by exception.
 */
#include "corvane/instagram/subscription_page_parser.h"

#include "VQJsonSupport.h"

#include "corvane/instagram/element_parser.h"
#include "corvane/instagram/jsmn_parser.h"
#include "corvane/instagram/json_readers.h"

#include <boost/lexical_cast.hpp>

#include <utility>

namespace corvane {
namespace instagram2 {

namespace {

using corvane::instagram::detail::iequals;

// True unless the text is "false" in any case (null included).
bool not_false(const std::string& text) {
    return !iequals(text, "false");
}

// Paths are compared without regard to case, and paths not listed are ignored. Some values depend
// on info.type: "root.name" becomes the id for type 2 but the name for type 3. For type 3 both
// "root.id" and "root.location_id" write the id, so the one that comes later in the text stays.
void store_value(const std::string& path, const std::string& text, std::string& status,
                 PageInfo& page, SubscripriptionInfo& info) {
    const int type = info.type;
    if (iequals(path, "root.status")) {
        status = text;
    } else if (iequals(path, "root.message")) {
        page.message = text;
    } else if (iequals(path, "root.media.page_info.has_previous_page")) {
        page.has_previous_page = not_false(text);
    } else if (iequals(path, "root.media.page_info.has_next_page")) {
        // Only has_next_page marks the page info as received; cursors alone do not.
        page.page_info_received = true;
        page.has_next_page = not_false(text);
    } else if (iequals(path, "root.media.page_info.start_cursor")) {
        page.start_cursor = text;
    } else if (iequals(path, "root.media.page_info.end_cursor")) {
        page.end_cursor = text;
    } else if (iequals(path, "root.id")) {
        if (type == 1 || type == 3 || type == 4) info.id = text;
    } else if (iequals(path, "root.location_id")) {
        if (type == 3) info.id = text;
    } else if (iequals(path, "root.profile_pic_url")) {
        // The plain picture address fills only an empty field while the HD one overwrites, so the
        // HD address wins in whichever order they come. An address already present when the parse
        // began also blocks the plain one.
        if (info.profile_pic_url.empty()) info.profile_pic_url = text;
    } else if (iequals(path, "root.profile_pic_url_hd")) {
        info.profile_pic_url = text;
    } else if (iequals(path, "root.name")) {
        if (type == 2) info.id = text;
        if (type == 3) info.name = text;
    } else if (iequals(path, "root.is_private")) {
        // Here anything but "true" means false, null included, while the paging flags above treat
        // anything but "false" as true.
        info.is_private = iequals(text, "true");
    } else if (iequals(path, "root.followed_by_viewer")) {
        info.followed_by_viewer = iequals(text, "true");
    } else if (iequals(path, "root.media.count")) {
        try {
            info.media_count = boost::lexical_cast<std::uint64_t>(text);
        } catch (const boost::bad_lexical_cast&) {
            // Text that is no number, such as "null", clears the count instead of leaving an old
            // one in place.
            info.media_count = boost::none;
        }
    } else if (iequals(path, "root.slug")) {
        if (type == 3) info.slug = text;
    }
}

}  // namespace

// The caller must set info.type beforehand, since it decides which values are stored. New elements
// are appended to the vector and stay there even when the result is false.
bool parse_json_response2(const std::string& text,
                          std::vector<corvane::instagram::InstagramElementDescription>& elements,
                          PageInfo& pageInfo, SubscripriptionInfo& info) {
    // A reply that carries no status counts as "ok".
    std::string status = "ok";
    PageInfo page;
    // Working on a copy keeps the caller's type and the fields the reply does not mention, whereas
    // the page info starts afresh.
    SubscripriptionInfo work = info;
    const char* const data = text.data();
    ParseJsonResponse walker(
        [&](const std::string& path, const std::string& value) {
            store_value(path, value, status, page, work);
        },
        [&](const std::string& path, std::int32_t start, std::int32_t end) {
            // start and end are offsets into the text, with end exclusive: 40 and 100 describe a
            // node of 60 characters.
            if (end < start || !iequals(path, "root.media.nodes")) return;
            corvane::instagram::InstagramElementDescription element;
            corvane::instagram::parseElementJsonGraphql(data + start, end - start, element);
            elements.push_back(std::move(element));
        });
    const bool parsed = walker.parse(data, corvane::instagram::detail::textLength(text));

    pageInfo = std::move(page);
    info = std::move(work);
    // A "fail" status returns false even if the text parsed in full. status_ok speaks only of that
    // status, so broken text can give status_ok true and a false result.
    if (iequals(status, "fail")) {
        pageInfo.status_ok = false;
        return false;
    }
    pageInfo.status_ok = true;
    return parsed;
}

}  // namespace instagram2

namespace instagram {

namespace {

using Text = boost::optional<std::string>;

// A null value clears the field. For the two flags that makes three outcomes: "true" gives true,
// other text gives false and null gives none.
void store_page_value(const std::string& path, const Text& value, PageInfoDescription& page) {
    if (detail::iequals(path, "root.has_previous_page")) {
        page.has_previous_page =
            value ? boost::make_optional(detail::iequals(*value, "true")) : boost::none;
    } else if (detail::iequals(path, "root.has_next_page")) {
        page.has_next_page =
            value ? boost::make_optional(detail::iequals(*value, "true")) : boost::none;
    } else if (detail::iequals(path, "root.start_cursor")) {
        page.start_cursor = value;
    } else if (detail::iequals(path, "root.end_cursor")) {
        page.end_cursor = value;
    }
}

}  // namespace

// The caller's page info is replaced whether or not the walk succeeds, so fields absent from the
// text do not keep earlier values.
bool parsePageInfo(const char* text, int length, PageInfoDescription& pageInfo) {
    PageInfoDescription page;
    jsmn::ParseJsonResponseEx walker(
        [&page](const std::string& path, const Text& value) {
            store_page_value(path, value, page);
        },
        jsmn::ObjectCallback());
    const bool parsed = walker.parse(text, length);
    pageInfo = std::move(page);
    return parsed;
}

bool parsePageInfo(const std::string& text, PageInfoDescription& pageInfo) {
    return parsePageInfo(text.data(), detail::textLength(text), pageInfo);
}

// The result is always true and failure shows as an exception. pageInfo is assigned last, so it
// then keeps its old contents.
bool parsePageInfoDocument(const std::string& text, PageInfoDescription& pageInfo) {
    const nlohmann::json document = parseJsonDocument(text);
    PageInfoDescription page;
    from_json(document, page);
    pageInfo = std::move(page);
    return true;
}

}  // namespace instagram
}  // namespace corvane
