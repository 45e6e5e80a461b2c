#include "corvane/instagram/status_parsers.h"

#include "VQJsonSupport.h"

#include "corvane/instagram/jsmn_parser.h"
#include "corvane/instagram/json_readers.h"

#include <utility>

namespace corvane {
namespace instagram {

namespace {

using detail::iequals;

void store_status(const std::string& path, const std::string& text, StatusDescription& status) {
    if (iequals(path, "root.status")) {
        status.status_ok = iequals(text, "ok");
    } else if (iequals(path, "root.result")) {
        status.result = text;
    } else if (iequals(path, "root.message")) {
        status.message = text;
        if (iequals(text, "unauthorized") || iequals(text, "login_required"))
            status.login_required = true;
    } else if (iequals(path, "root.checkpoint_url")) {
        status.checkpoint_url = text;
    } else if (iequals(path, "root.redirect_url")) {
        status.redirect_url = text;
    }
}

void store_tag(const std::string& path, const std::string& text, TagDescription& tag) {
    if (iequals(path, "root.media_count")) {
        tag.media_count = detail::readInt64(text);
    } else if (iequals(path, "root.name")) {
        tag.name = text;
    } else if (iequals(path, "root.id")) {
        tag.id = text;
    }
}

}  // namespace

bool parseStatusJson(const char* text, int length, StatusDescription& status) {
    jsmn::ParseJsonResponse walker(
        [&status](const std::string& path, const std::string& value) {
            store_status(path, value, status);
        },
        jsmn::ObjectCallback());
    return walker.parse(text, length);
}

bool parseStatusJson(const std::string& text, StatusDescription& status) {
    return parseStatusJson(text.data(), detail::textLength(text), status);
}

bool parseStatusJsonText(const std::string& text, StatusDescription& status) {
    const nlohmann::json document = parseJsonDocument(text);
    StatusDescription read;
    from_json(document, read);
    status = std::move(read);
    return true;
}

bool parseTagJson(const char* text, int length, TagDescription& tag) {
    TagDescription read;
    jsmn::ParseJsonResponse walker(
        [&read](const std::string& path, const std::string& value) {
            store_tag(path, value, read);
        },
        jsmn::ObjectCallback());
    const bool parsed = walker.parse(text, length);
    tag = std::move(read);
    return parsed;
}

bool parseTagJson(const std::string& text, TagDescription& tag) {
    return parseTagJson(text.data(), detail::textLength(text), tag);
}

}  // namespace instagram
}  // namespace corvane
