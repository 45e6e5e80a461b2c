/*
 * Turns an XML banner feed into the contexts a provider draws from. parseFeed loads the whole
 * stream into a property tree and walks down from the root through groups, entries and places,
 * dropping a branch as soon as its attributes rule out the caller's region, locale, application,
 * version or system. Each surviving place becomes a context holding its banners. The match
 * functions are permissive: a missing attribute, or a value of the caller's own that is empty,
 * excludes nothing. XML errors leave parseFeed as exceptions, which fetchFeed turns into a state
 * for the callback.
 */
#include "corvane/advertisement/feed.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <ctime>
#include <iostream>
#include <limits>
#include <locale>
#include <set>
#include <vector>

namespace corvane {
namespace advertisement {
namespace details {

namespace {

using boost::property_tree::ptree;

const char* const kAttributes = "<xmlattr>";

// The property tree stores an element's attributes as an extra child under this key, so each loop
// over children has to step past it or it would be read as an element.
bool isAttributes(const ptree::value_type& node) {
    return node.first == kAttributes;
}

std::string attribute(const ptree& node, const char* name) {
    const auto attributes = node.get_child_optional(kAttributes);
    if (!attributes) return std::string();
    return attributes->get<std::string>(name, std::string());
}

std::string lowered(std::string text) {
    const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
    for (char& c : text) c = ctype.tolower(c);
    return text;
}

// Never throws for bad text: an absent rate or one like "ten" becomes 0, so a single faulty banner
// adds nothing to the draw in nextInstance instead of failing the whole feed.
std::uint32_t rateOf(const std::string& text) {
    try {
        return boost::lexical_cast<std::uint32_t>(text);
    } catch (const boost::bad_lexical_cast&) {
        return 0;
    }
}

boost::shared_ptr<rotation> readBanner(const ptree& node) {
    auto banner = boost::make_shared<rotation>();
    // The dot separates path steps, so this reads the attribute "rate" below the attribute node.
    // Each lookup has an empty default, so an incomplete banner is still kept.
    banner->rate = rateOf(node.get<std::string>("<xmlattr>.rate", std::string()));
    banner->id = node.get<std::string>("<xmlattr>.id", std::string());
    banner->url = node.get<std::string>("url", std::string());
    banner->text = node.get<std::string>("text", std::string());
    banner->bannerUrl = node.get<std::string>("bannerurl", std::string());
    return banner;
}

boost::shared_ptr<context> readContext(const ptree& node) {
    auto result = boost::make_shared<context>();
    result->id = attribute(node, "id");
    for (const auto& child : node) {
        // Tag names are not checked: whatever child is not the attribute node is taken as a
        // banner, in feed order.
        if (!isAttributes(child)) result->banners.push_back(readBanner(child.second));
    }
    return result;
}

// The conditions are joined, so one mismatch drops the entry with all its places. Unlike region
// and locale, id and os are single values compared with their case.
bool entryFits(const ptree& entry, const std::string& application, const std::string& os,
               const std::string& version) {
    return matchesValue(attribute(entry, "id"), application) &&
           matchesVersion(attribute(entry, "min-version"), attribute(entry, "max-version"),
                          version) &&
           matchesValue(attribute(entry, "os"), os);
}

}  // namespace

// Each context owns its generator, so draws for one place do not move the sequence of another.
context::context() : generator(static_cast<std::uint32_t>(std::time(nullptr))) {}

provider::contexts parseFeed(std::istream& feed, const std::string& application,
                             const std::string& os, const std::string& version,
                             const std::string& region, const std::string& locale) {
    std::cout << "ADVERTISEMENT: " << region << ":" << locale << std::endl;
    ptree document;
    // Malformed XML throws here. With flags 0 the text is not trimmed, so blanks around a url or
    // text in the feed stay in the banner.
    boost::property_tree::read_xml(feed, document, 0);
    // The reader takes a body without any node (empty or blank) for an empty
    // document; that is no feed.
    if (document.empty())
        throw boost::property_tree::xml_parser_error("no root element", std::string(), 0);
    provider::contexts result;
    for (const auto& top : document) {
        if (isAttributes(top)) continue;
        for (const auto& group : top.second) {
            if (isAttributes(group)) continue;
            // Checked at group level, so one mismatch here skips the group's entries without
            // looking at them.
            if (!matchesList(attribute(group.second, "region"), region) ||
                !matchesList(attribute(group.second, "locale"), locale))
                continue;
            for (const auto& entry : group.second) {
                if (isAttributes(entry) || !entryFits(entry.second, application, os, version))
                    continue;
                for (const auto& place : entry.second) {
                    // Feed order is kept and equal ids are not merged. It matters because
                    // nextInstance takes the first context that fits a name.
                    if (!isAttributes(place)) result.push_back(readContext(place.second));
                }
            }
        }
    }
    return result;
}

bool matchesValue(const std::string& feedValue, const std::string& own) {
    return feedValue.empty() || own.empty() || feedValue == own;
}

// Tests membership in a comma-separated list, ignoring case. For "US, gb" and own "GB" the pieces
// become "us" and "gb", and "gb" is found. A "*" anywhere accepts everything, and a list of
// nothing but commas and spaces counts as no restriction.
bool matchesList(const std::string& list, const std::string& own) {
    std::string compact = list;
    compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
    std::vector<std::string> pieces;
    boost::split(pieces, compact, boost::is_any_of(","));
    std::set<std::string> values;
    for (const std::string& piece : pieces) {
        const std::string value = lowered(piece);
        if (value == "*") return true;
        if (!value.empty()) values.insert(value);
    }
    if (values.empty() || own.empty()) return true;
    return values.count(lowered(own)) != 0;
}

namespace {

// A version piece: one or more ASCII digits worth at most 65535.
boost::optional<std::uint16_t> versionPiece(const std::string& piece) {
    if (piece.empty()) return boost::none;
    std::uint32_t value = 0;
    for (const char c : piece) {
        if (c < '0' || c > '9') return boost::none;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Testing after every digit also bounds the arithmetic: value is at most 65535 before the
        // next step, so it cannot exceed 655359 and no length of input overflows 32 bits.
        if (value > 0xFFFF) return boost::none;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::pair<bool, std::uint64_t> parseVersion(const std::string& text) {
    std::vector<std::string> pieces;
    boost::split(pieces, text, boost::is_any_of(".,"));
    if (pieces.size() != 4) return {false, 0};
    std::uint64_t number = 0;
    for (const std::string& piece : pieces) {
        const boost::optional<std::uint16_t> value = versionPiece(piece);
        if (!value) return {false, 0};
        number = (number << 16) | *value;
    }
    return {true, number};
}

bool matchesVersion(const std::string& minVersion, const std::string& maxVersion,
                    const std::string& version) {
    std::uint64_t lower = 0;
    std::uint64_t upper = std::numeric_limits<std::uint64_t>::max();
    const auto min = parseVersion(minVersion);
    if (min.first) lower = min.second;
    const auto max = parseVersion(maxVersion);
    if (max.first) upper = max.second;
    const auto own = parseVersion(version);
    // An own version that cannot be parsed cannot be ranked, so it passes whatever the bounds say.
    if (!own.first) return true;
    return lower <= own.second && own.second <= upper;
}

}  // namespace details
}  // namespace advertisement
}  // namespace corvane
