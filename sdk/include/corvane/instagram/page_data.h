// Readers of the data the photo service embeds in its pages and answers,
// and the status tests of a failed request.
//
// Page texts are UTF-8. Every reader answers the empty text (or false) for
// every kind of absence; only a pattern the regex engine refuses throws,
// as corvane::CurrentRegexError, which the fixed patterns here never are.
// No shared state beyond patterns built once; any thread.
#pragma once

#include <boost/system/error_code.hpp>

#include <string>
#include <vector>

namespace corvane {
namespace instagram {

// `"<key>"\s*:`, the key inserted as it is (plain words only).
std::string jsonKeyPattern(const std::string& key);

// The first complete {...} object after the first match of `pattern` (Perl
// syntax), as written; empty when nothing matches or the object is cut off.
// Braces inside strings do not count; arrays and plain values before the
// object are passed over.
std::string extractJsonByKey(const std::string& text, const std::string& pattern);

// The object after "window._sharedData =".
std::string extractSharedDataJson(const std::string& text);
// The object after "window.__additionalDataLoaded(" (past the page path).
std::string extractAdditionalDataJson(const std::string& text);
// The object after a key ending in media" (media, shortcode_media, ...).
std::string extractMediaJson(const std::string& text);
// The first object after a member of that name, at any depth.
std::string extractGraphqlJson(const std::string& text);
std::string extractViewerJson(const std::string& text);
std::string extractHashtagJson(const std::string& text);
std::string extractUserJson(const std::string& text);
std::string extractLocationJson(const std::string& text);
std::string extractDataJson(const std::string& text);
std::string extractLocationInfoJson(const std::string& text);

// The value of the first non-empty JSON string member named `key`, written
// after `prefix` (both pattern text, inserted as they are), as written (no
// unescaping); empty when there is none.
std::string findJsonString(const std::string& text, const std::string& key,
                           const std::string& prefix);
std::string findRolloutHash(const std::string& text);
std::string findCsrfToken(const std::string& text);

// entry_data.Challenge's first entry's "challengeType" (array: its first
// element; object: the member with the lowest key) of a shared-data text;
// empty for anything else, never throws.
std::string readChallengeType(const std::string& sharedDataJson);

// True when the JSON answer asks to sign in again: it has a "logout_reason"
// member, or a "message" of "login_required" in any case. False for any text
// that is not a JSON object; never throws.
bool isLoginRequiredResponse(const std::string& body);

// The tags of a text, without "#", in order, repeats included. A tag ends
// at white space or at one of # @ . ` ~ ! " № ; $ % : ^ & ? * ( ) - = + { }
// ' [ ] | / < > ,
std::vector<std::wstring> extractHashtags(const std::string& text);

// HTTP statuses in the "corvane.http" category only: 429; 400 or 403; 404.
bool isTooManyRequests(const boost::system::error_code& error);
bool isBadRequestOrForbidden(const boost::system::error_code& error);
bool isNotFound(const boost::system::error_code& error);

}  // namespace instagram

namespace instagram2 {

// Whether a failed service request is one to retry: the 429 status.
bool isTooManyRequestsError(const boost::system::error_code& error);

}  // namespace instagram2
}  // namespace corvane
