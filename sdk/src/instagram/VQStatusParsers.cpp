#include "corvane/instagram/status_parsers.h"

#include "VQJsonSupport.h"

#include "corvane/instagram/jsmn_parser.h"
#include "corvane/instagram/json_readers.h"

#include <string>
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

// Reads an answer as a stream and keeps only what the status reader looks
// at: the root's members, each container among them stood for by an empty
// one of its kind. The whole text is still checked as the document parse
// checks it.
class RootMembers : public detail::SaxEvents<RootMembers> {
    friend struct detail::SaxEvents<RootMembers>;

public:
    // The root as the status reader sees it.
    Json take() { return std::move(root_); }

    bool key(std::string& key) {
        if (depth_ == 1) key_ = std::move(key);
        return true;
    }

private:
    bool scalar(Json value) {
        if (depth_ <= 1) set(std::move(value));
        return true;
    }

    bool open(bool object) {
        if (depth_ >= detail::max_document_depth) detail::refuseDeepText();
        if (depth_ <= 1) set(object ? Json::object() : Json::array());
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        return true;
    }

    // A repeated key replaces the earlier value, as in the document.
    void set(Json value) {
        if (depth_ == 0) {
            root_ = std::move(value);
        } else {
            root_[key_] = std::move(value);
        }
    }

    Json root_;
    std::string key_;
    std::size_t depth_ = 0;
};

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
    // Every answer passes here: only the root's members are kept.
    detail::refuseLongText(text);
    RootMembers reader;
    detail::saxParseMended(text, reader);
    StatusDescription read;
    from_json(reader.take(), read);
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
