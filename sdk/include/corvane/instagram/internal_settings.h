// The service settings: the GraphQL query ids and page sizes of the photo
// service's web protocol, from built-in defaults or a JSON text.
//
// A settings object never changes once made, so it is shared through
// boost::shared_ptr and read from any thread without a lock. A query id is
// the whole first query parameter of a GraphQL request ("query_hash=...").
#pragma once

#include <boost/shared_ptr.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace corvane {
namespace instagram {

class InternalSettigns {
public:
    virtual std::string likesQuery() const = 0;
    virtual std::string tagPostsQuery() const = 0;
    virtual std::string locationPostsQuery() const = 0;
    virtual std::string userPostsQuery() const = 0;
    virtual std::string savedPostQuery() const = 0;
    virtual std::string commentQuery() const = 0;
    virtual int userPostsPageSize() const = 0;
    virtual int tagsPageSize() const = 0;
    virtual int locationsPageSize() const = 0;
    virtual int relationshipQueryPageSize() const = 0;
    virtual int followersPageSize() const = 0;
    virtual int commentQueryPageSize() const = 0;
    virtual int taggedPostsPageSize() const = 0;
    virtual std::string followingQuery() const = 0;
    virtual std::string followersQuery() const = 0;
    virtual std::string receiveAllRelsQuery() const = 0;
    virtual std::string receiveRelsContentQuery() const = 0;
    virtual std::string taggedPostsQuery() const = 0;
    virtual ~InternalSettigns();
};

class InternalSettignsFromJson : public InternalSettigns {
public:
    // Every default.
    InternalSettignsFromJson();
    // The defaults overridden by the members of a JSON object; a member that
    // is missing or unusable keeps its default, a document that is not an
    // object keeps them all. Throws nlohmann::json::parse_error unless the
    // text is exactly one JSON document.
    explicit InternalSettignsFromJson(const std::string& json);

    std::string likesQuery() const override { return likesQuery_; }
    std::string tagPostsQuery() const override { return tagPostsQuery_; }
    std::string locationPostsQuery() const override { return locationPostsQuery_; }
    std::string userPostsQuery() const override { return userPostsQuery_; }
    std::string savedPostQuery() const override { return savedPostQuery_; }
    std::string commentQuery() const override { return commentQuery_; }
    int userPostsPageSize() const override { return userPostsPageSize_; }
    int tagsPageSize() const override { return tagsPageSize_; }
    int locationsPageSize() const override { return locationsPageSize_; }
    int relationshipQueryPageSize() const override { return relationshipQueryPageSize_; }
    int followersPageSize() const override { return followersPageSize_; }
    int commentQueryPageSize() const override { return commentQueryPageSize_; }
    int taggedPostsPageSize() const override { return taggedPostsPageSize_; }
    std::string followingQuery() const override { return followingQuery_; }
    std::string followersQuery() const override { return followersQuery_; }
    std::string receiveAllRelsQuery() const override { return receiveAllRelsQuery_; }
    std::string receiveRelsContentQuery() const override { return receiveRelsContentQuery_; }
    std::string taggedPostsQuery() const override { return taggedPostsQuery_; }

private:
    void read(const nlohmann::json& document);

    std::string likesQuery_;
    std::string tagPostsQuery_;
    std::string locationPostsQuery_;
    std::string userPostsQuery_;
    std::string savedPostQuery_;
    std::string commentQuery_;
    std::string followingQuery_;
    std::string followersQuery_;
    std::string receiveAllRelsQuery_;
    std::string receiveRelsContentQuery_;
    std::string taggedPostsQuery_;
    std::int32_t userPostsPageSize_;
    std::int32_t tagsPageSize_;
    std::int32_t locationsPageSize_;
    std::int32_t relationshipQueryPageSize_;
    std::int32_t commentQueryPageSize_;
    std::int32_t followersPageSize_;
    std::int32_t taggedPostsPageSize_;
};

// A new object holding every default.
boost::shared_ptr<InternalSettigns> makeDefaultInternalSettigns();
// A new object read from `json` (see InternalSettignsFromJson).
boost::shared_ptr<InternalSettigns> makeInternalSettignsFromJson(const std::string& json);

// The string member `key` of an object, also when empty; `fallback` for any
// other kind of value, a missing member or a value that is no object.
std::string jsonStringOr(const nlohmann::json& value, const std::string& key,
                         const std::string& fallback);
// The member `key` of an object as an int: integers keep their low 32 bits,
// floating values are truncated toward zero and clamped to the int range,
// true and false are 1 and 0, texts convert as boost::lexical_cast<int>
// does (sign and digits only). `fallback` for anything else.
int jsonIntOr(const nlohmann::json& value, const std::string& key, int fallback);

}  // namespace instagram
}  // namespace corvane
