/*
 * Builds a settings object of query strings and page sizes from built-in values, which a JSON text
 * can then replace one by one. The JSON constructor first runs the default constructor, then
 * parses the text and hands the document to read(). That step offers each field's present value as
 * the fallback, so a missing or unusable member leaves the default standing. jsonStringOr and
 * jsonIntOr decide what counts as usable, and callers receive the result through the
 * InternalSettigns base.
 */
#include "corvane/instagram/internal_settings.h"

#include "VQJsonSupport.h"

#include "corvane/instagram/json_readers.h"

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <cmath>
#include <limits>

namespace corvane {
namespace instagram {

namespace {

// The built-in query ids, made once and shared by the default object and
// the JSON reader.
struct DefaultQueries {
    const std::string likes = "query_hash=d5d763b1e2acf209d62d22d184488e57";
    const std::string tagPosts = "query_hash=9b498c08113f1e09617a1703c22b2f32";
    const std::string locationPosts = "query_hash=36bd0f2bf5911908de389b8ceaa3be6d";
    const std::string userPosts = "query_hash=56a7068fea504063273cc2120ffd54f3";
    const std::string savedPost = "query_hash=2ce1d673055b99250e93b6f88f878fde";
    const std::string comment = "query_hash=bc3296d1ce80a24b1b6e40b1e72903f5";
    const std::string following = "query_hash=d04b0a864b4b54837c0d870b0e77e076";
    const std::string followers = "query_hash=c76146de99bb02f6415203be841dd25a";
    const std::string receiveAllRels = "bvlaf_twzn=j8h21cs3838505ek3s654l5p411s23i6";
    const std::string receiveRelsContent = "bdpsb_bdpn=b0j62as51nzz9k3yih7u21236q2517v7";
    const std::string taggedPosts = "hduhz_blni=44hf70n2747mpvi73580qnmk153m8823";
};

// The function-local static is built on the first call, so a settings object created during
// another unit's static initialisation still gets complete strings.
const DefaultQueries& defaults() {
    static const DefaultQueries queries;
    return queries;
}

// Drops the fraction and saturates at the int limits, because casting a double outside the int
// range is undefined. So 12.9 gives 12, -12.9 gives -12 and 1e20 gives 2147483647.
int clampToInt(double value) {
    // NaN compares false with both limits, so without this test it would reach the cast.
    if (std::isnan(value)) return 0;
    const double truncated = std::trunc(value);
    if (truncated >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (truncated <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(truncated);
}

// The low 32 bits, as two's complement.
int lowBits(std::uint64_t value) {
    const std::uint32_t low = static_cast<std::uint32_t>(value);
    // Both casts stay within int range. For 4294967295 the low half is 0xFFFFFFFF; taking off
    // 0x80000000 leaves 2147483647, and adding the int minimum gives -1.
    return low <= static_cast<std::uint32_t>(std::numeric_limits<int>::max())
               ? static_cast<int>(low)
               : static_cast<int>(low - 0x80000000u) + std::numeric_limits<int>::min();
}

}  // namespace

InternalSettigns::~InternalSettigns() = default;

InternalSettignsFromJson::InternalSettignsFromJson()
    : likesQuery_(defaults().likes),
      tagPostsQuery_(defaults().tagPosts),
      locationPostsQuery_(defaults().locationPosts),
      userPostsQuery_(defaults().userPosts),
      savedPostQuery_(defaults().savedPost),
      commentQuery_(defaults().comment),
      followingQuery_(defaults().following),
      followersQuery_(defaults().followers),
      receiveAllRelsQuery_(defaults().receiveAllRels),
      receiveRelsContentQuery_(defaults().receiveRelsContent),
      taggedPostsQuery_(defaults().taggedPosts),
      userPostsPageSize_(12),
      tagsPageSize_(24),
      locationsPageSize_(24),
      relationshipQueryPageSize_(24),
      commentQueryPageSize_(40),
      followersPageSize_(40),
      taggedPostsPageSize_(12) {}

// The delegated constructor must run first, since read() uses the fields' present values as its
// fallbacks.
InternalSettignsFromJson::InternalSettignsFromJson(const std::string& json)
    : InternalSettignsFromJson() {
    read(parseJsonDocument(json));
}

void InternalSettignsFromJson::read(const nlohmann::json& document) {
    // Only the JSON type is checked, so an empty string in the document does replace the default,
    // while null or a number does not.
    const auto text = [&](const char* key, std::string& field) {
        field = jsonStringOr(document, key, field);
    };
    const auto number = [&](const char* key, std::int32_t& field) {
        field = jsonIntOr(document, key, field);
    };
    text("likesQuery", likesQuery_);
    text("tagPostsQuery", tagPostsQuery_);
    text("locationPostsQuery", locationPostsQuery_);
    text("userPostsQuery", userPostsQuery_);
    text("savedPostQuery", savedPostQuery_);
    text("commentQuery", commentQuery_);
    text("followingQuery", followingQuery_);
    text("followersQuery", followersQuery_);
    text("receiveAllRelsQuery", receiveAllRelsQuery_);
    text("receiveRelsContentQuery", receiveRelsContentQuery_);
    text("taggedPostsQuery", taggedPostsQuery_);
    number("userPostsPageSize", userPostsPageSize_);
    number("tagsPageSize", tagsPageSize_);
    number("locationsPageSize", locationsPageSize_);
    number("relationshipQueryPageSize", relationshipQueryPageSize_);
    number("commentQueryPageSize", commentQueryPageSize_);
    number("followersPageSize", followersPageSize_);
    number("taggedPostsPageSize", taggedPostsPageSize_);
}

boost::shared_ptr<InternalSettigns> makeDefaultInternalSettigns() {
    return boost::make_shared<InternalSettignsFromJson>();
}

boost::shared_ptr<InternalSettigns> makeInternalSettignsFromJson(const std::string& json) {
    return boost::make_shared<InternalSettignsFromJson>(json);
}

std::string jsonStringOr(const nlohmann::json& value, const std::string& key,
                         const std::string& fallback) {
    const nlohmann::json* found = detail::findMember(value, key);
    if (found == nullptr || !found->is_string()) return fallback;
    return found->get<std::string>();
}

int jsonIntOr(const nlohmann::json& value, const std::string& key, int fallback) {
    const nlohmann::json* found = detail::findMember(value, key);
    if (found == nullptr) return fallback;
    switch (found->type()) {
        case nlohmann::json::value_t::number_integer:
            // The cast to unsigned keeps the bit pattern, so -1 comes back from lowBits as -1.
            return lowBits(static_cast<std::uint64_t>(found->get<std::int64_t>()));
        case nlohmann::json::value_t::number_unsigned:
            return lowBits(found->get<std::uint64_t>());
        case nlohmann::json::value_t::number_float:
            return clampToInt(found->get<double>());
        case nlohmann::json::value_t::boolean:
            return found->get<bool>() ? 1 : 0;
        case nlohmann::json::value_t::string:
            try {
                // The whole text must be an int in range: "24" gives 24, while "24.5", "24 " and
                // an empty string throw and end in the fallback.
                return boost::lexical_cast<int>(found->get_ref<const std::string&>());
            } catch (const boost::bad_lexical_cast&) {
                return fallback;
            }
        // Null, arrays and objects have no integer reading here.
        default:
            return fallback;
    }
}

}  // namespace instagram
}  // namespace corvane
