/*
 * Converts between subscriptions and site addresses, and finds which subscription an HTML page
 * belongs to. The parse functions share one route: stripSiteUrl checks the host and normalises the
 * path, pathPieces splits it, and the number of pieces decides whether the address has the
 * expected form. The HTML side tries a series of patterns built from the configured host name and
 * app scheme. An empty string means that nothing was found.
 */
#include "corvane/instagram/service_urls.h"

#include "corvane/http/uri.h"
#include "corvane/instagram/service_addresses.h"
#include "corvane/regex.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>

#include <cctype>
#include <locale>
#include <vector>

namespace corvane {
namespace instagram2 {

namespace {

bool iequals(const std::string& a, const std::string& b) {
    return boost::algorithm::iequals(a, b, std::locale());
}

// Every character but letters and digits escaped, so the text matches
// itself in a Perl pattern.
std::string regexLiteral(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // The cast matters because isalnum is undefined for negative char values, which bytes
        // above 127 can be. The text "a.b" becomes "a\.b".
        if (!std::isalnum(static_cast<unsigned char>(c))) out += '\\';
        out += c;
    }
    return out;
}

// The pieces of a service address's path split at every "/", empty pieces
// kept; nothing when the text is no service address.
std::vector<std::string> pathPieces(const std::string& text) {
    std::string path;
    std::vector<std::string> pieces;
    if (!stripSiteUrl(text, path)) return pieces;
    // The slashes at both ends yield empty pieces, and the callers count on them: "/name/" gives
    // an empty piece, "name" and another empty piece, three in all.
    boost::algorithm::split(pieces, path, boost::algorithm::is_any_of("/"),
                            boost::algorithm::token_compress_off);
    return pieces;
}

// Reads pieces 1 and 2 without a check, so callers must test the size first.
bool underExplore(const std::vector<std::string>& pieces, const char* section) {
    return iequals(pieces[1], "explore") && iequals(pieces[2], section);
}

// The group takes a single path segment, and only an optional slash may follow it before the
// quote, so deeper addresses do not match.
std::string openGraphPattern() {
    return "<meta\\s+property\\s*=\\s*\"og:url\"\\s+content\\s*=\\s*\"https?:\\/\\/(?:www\\.)?" +
           regexLiteral(instagram::serviceAddresses().hostName) + "\\/([^\\/]+)\\/?\"";
}

std::string appLinkPattern() {
    return "<meta\\s+property\\s*=\\s*\"al:ios:url\"\\s+content=\"" +
           regexLiteral(instagram::serviceAddresses().appLinkScheme) +
           ":\\/\\/user\\?username=([^\"]+)\"";
}

}  // namespace

std::string siteUrlForSubscription(const SubscriptionRef& subscription) {
    const std::string& name = subscription.query;
    std::string path;
    switch (subscription.type) {
        case SubscriptionUser:
            path = "/" + name + "/";
            break;
        case SubscriptionHashtag:
            path = "/explore/tags/" + name + "/";
            break;
        case SubscriptionLocation:
            path = "/explore/locations/" + name + "/";
            break;
        case SubscriptionSaved:
            path = "/" + name + "/saved/";
            break;
        default:
            // Unknown types return before the origin is added, so the caller gets an empty string
            // and not a bare site address.
            return std::string();
    }
    return instagram::serviceAddresses().webOrigin + path;
}

bool stripSiteUrl(const std::string& text, std::string& path) {
    const std::locale locale;
    std::string url = text;
    // Text typed without a scheme gets one, so that "host/name" is parsed with a host and a path.
    if (!boost::algorithm::istarts_with(url, "http://", locale) &&
        !boost::algorithm::istarts_with(url, "https://", locale))
        url = "https://" + url;

    const boost::optional<http::UriParts> parts = http::parseUri(url);
    if (!parts || parts->host.empty()) return false;
    const std::string& hostName = instagram::serviceAddresses().hostName;
    // Only the host itself or its www form is accepted; other subdomains fail.
    if (!iequals(parts->host, hostName) && !iequals(parts->host, "www." + hostName)) return false;

    path = parts->path;
    // Makes the path start and end with a slash, which fixes the piece counts used later. An empty
    // path becomes "/", which splits into two pieces and so is never taken for a user.
    if (!boost::algorithm::starts_with(path, "/")) path.insert(path.begin(), '/');
    if (!boost::algorithm::ends_with(path, "/")) path += '/';
    return true;
}

std::string parseUserUrl(const std::string& text) {
    const std::vector<std::string> pieces = pathPieces(text);
    return pieces.size() == 3 ? pieces[1] : std::string();
}

std::string parseTagUrl(const std::string& text) {
    const std::vector<std::string> pieces = pathPieces(text);
    // "/explore/tags/cats/" splits into five pieces with the name at index 3. The size test must
    // stay in front of underExplore.
    return pieces.size() == 5 && underExplore(pieces, "tags") ? pieces[3] : std::string();
}

std::string parseLocationUrl(const std::string& text) {
    const std::vector<std::string> pieces = pathPieces(text);
    // Further segments may follow the id here: "/explore/locations/12/town/" has six pieces and
    // still gives "12".
    return pieces.size() >= 5 && underExplore(pieces, "locations") ? pieces[3] : std::string();
}

std::string trimUserQuery(const std::string& text) {
    // The @ sign is stripped only in front: " @name " gives "name", while an @ at the end is kept.
    const std::size_t first = text.find_first_not_of("@ \t\r\n");
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t\n\v\f\r");
    return text.substr(first, last + 1 - first);
}

// pathPart is inserted as regex text, so its slashes arrive already escaped. The pattern also
// needs a blank before the link tag.
std::string canonicalLinkPattern(const std::string& pathPart) {
    return " <link\\s+rel\\s*=\\s*\"canonical\"\\s+href\\s*=\\s*\"https?:\\/\\/(?:www\\.)?" +
           regexLiteral(instagram::serviceAddresses().hostName) + "\\/" + pathPart +
           "([^\\/]+)\\/?\"";
}

std::string userNameFromHtml(const std::string& html, int& type) {
    struct Canonical {
        const char* pathPart;
        int type;
    };
    static const Canonical canonicals[] = {
        {"", SubscriptionUser},
        {"explore\\/tags\\/", SubscriptionHashtag},
        {"explore\\/locations\\/", SubscriptionLocation},
    };
    // The user pattern can go first although its path part is empty: its group cannot cross a
    // slash, so a tag or location address does not match it.
    for (const Canonical& canonical : canonicals) {
        std::string name = regexSearchGroup(html, canonicalLinkPattern(canonical.pathPart), 1);
        if (!name.empty()) {
            type = canonical.type;
            return name;
        }
    }
    // The type is set to user even if the fallbacks find nothing, so callers must judge by the
    // returned name and not by the type.
    type = SubscriptionUser;
    std::string name = regexSearchGroup(html, openGraphPattern(), 1);
    if (name.empty()) name = regexSearchGroup(html, appLinkPattern(), 1);
    return name;
}

}  // namespace instagram2
}  // namespace corvane
