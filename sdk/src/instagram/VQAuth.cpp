/*
 * Builds the requests of a web login to Instagram and reads the answers into one Auth object,
 * whose state the later requests draw on. A login goes home page, login page, login form: the home
 * page gives the password key, both pages may give tokens, and parseAuthResponse sorts the form's
 * answer into authenticated, two-factor, checkpoint or error. The two-factor and checkpoint
 * requests work from what that sorting stored, so they have to come after it. Nothing is sent from
 * here; the caller performs each request and hands the response back.
 */
#include "corvane/instagram/auth.h"

#include "corvane/http/http_utils.h"
#include "corvane/http/uri.h"
#include "corvane/instagram/instagram_session.h"
#include "corvane/instagram/jsmn_parser.h"
#include "corvane/instagram/page_data.h"
#include "corvane/instagram/password_encryption.h"
#include "corvane/instagram/request_builders.h"
#include "corvane/instagram/service_addresses.h"
#include "corvane/instagram/status_parsers.h"
#include "corvane/json.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>
#include <nlohmann/json.hpp>

#include <ctime>
#include <stdexcept>

namespace corvane {
namespace instagram {

namespace {

std::string origin() {
    return serviceAddresses().webOrigin;
}

// Gives an empty string when the configured origin does not parse as a URI.
std::string webHost() {
    const auto uri = http::parseUri(origin());
    return uri ? uri->host : std::string();
}

// The value alone is URL-encoded. The name is written as it stands, so callers pass names that
// need no escaping and join the fields with "&" themselves.
std::string field(const char* name, const std::string& value) {
    return std::string(name) + "=" + http::urlEncode(value);
}

// Reads the headers of this very answer, not response.cookies as the token code does.
std::string answerSessionId(const http::HttpSimpleResponse& response) {
    return http::mapValue(http::cookiesFromHeaders(response.headers), "sessionid");
}

// Any other character throws. The exception ends in the catch of updatePublicKey, so a bad digit
// costs the new key and not the login.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::runtime_error("Invalid hex char");
}

// Two digits make a byte, high digit first: "1f" gives 1 * 16 + 15 = 31. An odd length throws,
// while an empty text gives an empty vector.
std::vector<std::uint8_t> hexBytes(const std::string& text) {
    if (text.size() % 2 != 0) throw std::runtime_error("Invalid key length");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(hexDigit(text[i]) * 16 + hexDigit(text[i + 1])));
    return bytes;
}

// A missing or null member gives an empty text, and so does an object argument that is not a JSON
// object. A member of another type, such as a number, makes get throw.
std::string memberText(const nlohmann::json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end() || found->is_null()) return std::string();
    return found->get<std::string>();
}

}  // namespace

// The parser reports each value with its dotted path from the root, which is matched without
// regard to case; other paths are ignored. The optional fields keep "absent" apart from "false",
// which parseAuthResponse needs for user, whereas a missing two_factor_required counts as false.
// The result is returned even when the text does not parse, with unmatched fields at their
// defaults.
AuthResponseInfo AuthResponseInfo::parseResponse(const std::string& text) {
    AuthResponseInfo info;
    jsmn::ParserSaxCallback parser([&info](const std::string& path, const std::string& value) {
        const auto is = [&path](const char* key) { return boost::algorithm::iequals(path, key); };
        if (is("root.two_factor_required"))
            info.twoFactorRequired = jsmn::toOptionalBool(value).value_or(false);
        else if (is("root.authenticated"))
            info.authenticated = jsmn::toOptionalBool(value);
        else if (is("root.user"))
            info.user = jsmn::toOptionalBool(value);
        else if (is("root.two_factor_info.username"))
            info.username = value;
        else if (is("root.two_factor_info.obfuscated_phone_number"))
            info.obfuscatedPhoneNumber = value;
        else if (is("root.two_factor_info.two_factor_identifier"))
            info.twoFactorIdentifier = value;
        else if (is("root.message"))
            info.message = value;
        else if (is("root.status"))
            info.status = value;
        else if (is("root.checkpoint_url"))
            info.checkpointUrl = value;
        else if (is("root.lock"))
            info.lock = jsmn::toOptionalBool(value);
    });
    info.parsed = parser.parse(text);
    return info;
}

Auth::Auth() = default;

Auth::Auth(std::string sessionId) : sessionId_(std::move(sessionId)) {}

// An empty map means there is no session id; AuthPerform::checkAuth takes it as "not logged in"
// and sends nothing.
http::StringMap Auth::sessionCookies() const {
    http::StringMap cookies;
    if (!sessionId_.empty()) cookies["sessionid"] = sessionId_;
    return cookies;
}

// The page text is asked first, then the cookie. When neither has a token the old one is kept,
// because many answers carry none and the next form still needs it.
void Auth::updateCsrfToken(const http::HttpSimpleResponse& response) {
    std::string token = findJsonString(response.content, "csrf_token", "");
    if (token.empty()) token = http::mapValue(response.cookies, "csrftoken");
    if (!token.empty()) csrfToken_ = token;
}

// Keeps the earlier hash when the page has none. Until one is read, formPost sends "1" in its
// place.
void Auth::readRolloutHash(const http::HttpSimpleResponse& response) {
    std::string hash = findJsonString(response.content, "rollout_hash", "");
    if (!hash.empty()) rolloutHash_ = hash;
}

// Failures are swallowed: a page without a readable key leaves the key members as they were, and
// createLoginRequest then decides from those which password field to send.
void Auth::updatePublicKey(const http::HttpSimpleResponse& response) {
    try {
        const auto shared = nlohmann::json::parse(extractSharedDataJson(response.content));
        json_for_each(shared, [this](const std::string& key, const nlohmann::json& value) {
            if (!boost::algorithm::iequals(key, "encryption")) return true;
            const std::string publicKey = memberText(value, "public_key");
            const std::string keyId = memberText(value, "key_id");
            const std::string version = memberText(value, "version");
            // Both conversions can throw, so they run before the first member is assigned. A bad
            // digit or an id that is no number thus leaves the earlier id, key and version
            // together.
            auto bytes = hexBytes(publicKey);
            const int id = boost::lexical_cast<int>(keyId);
            encryptionKeyId_ = id;
            encryptionPublicKey_ = std::move(bytes);
            encryptionVersion_ = version;
            return false;
        });
    } catch (const std::exception&) {
    }
}

// The order of the tests matters. A checkpoint is looked for in failed answers first; then an
// answer with neither an error nor a two-factor demand counts as Authenticated; a two-factor
// demand is taken from failed and successful answers alike; the rest is Error. Authenticated does
// not promise a session id, so callers look at sessionId() or run the session check.
int Auth::parseAuthResponse(const http::HttpSimpleResponse& response) {
    updateCsrfToken(response);
    const AuthResponseInfo info = AuthResponseInfo::parseResponse(response.content);
    // Reset ahead of every branch, so that the verdict of an earlier login does not linger.
    userNotFound_ = false;
    const bool failed = !!response.error;
    if (failed && boost::algorithm::iequals(info.message, "checkpoint_required") &&
        !info.checkpointUrl.empty()) {
        const std::string url = absoluteCheckpointUrl(info.checkpointUrl);
        if (!url.empty()) {
            checkpointUrl_ = url;
            return CheckpointRequired;
        }
        // Not on the service's web host over https: never followed.
        checkpointUrl_.clear();
        message_ = info.message;
        return Error;
    }
    if (!failed && !info.twoFactorRequired) {
        checkpointUrl_.clear();
        sessionId_ = answerSessionId(response);
        // Stays false until AuthPerform's session check has found a username.
        authorized_ = false;
        return Authenticated;
    }
    message_ = info.message;
    if (info.twoFactorRequired) {
        checkpointUrl_.clear();
        // Kept for createTwoFactorRequest and the resend request, which send back this answer's
        // cookies and identifier. The flag stays set until a code is accepted or the whole Auth is
        // replaced.
        twoFactorRequired_ = true;
        twoFactorPhoneNumber_ = info.obfuscatedPhoneNumber;
        twoFactorUsername_ = info.username;
        twoFactorIdentifier_ = info.twoFactorIdentifier;
        twoFactorCookies_ = response.cookies;
        return TwoFactorRequired;
    }
    // Only an explicit false says that the user does not exist; an answer without the field leaves
    // this false.
    userNotFound_ = info.user && !*info.user;
    return Error;
}

// After a refused code the two-factor state is kept, so another code can be sent with the same
// identifier. An accepted code clears it all. The message is taken over only when the status is
// "fail" and is emptied otherwise.
int Auth::processTwoFactorResponse(const http::HttpSimpleResponse& response) {
    updateCsrfToken(response);
    if (response.error) {
        const AuthResponseInfo info = AuthResponseInfo::parseResponse(response.content);
        message_ = boost::algorithm::iequals(info.status, "fail") ? info.message : std::string();
        return Error;
    }
    twoFactorRequired_ = false;
    twoFactorPhoneNumber_.clear();
    twoFactorUsername_.clear();
    twoFactorIdentifier_.clear();
    twoFactorCookies_.clear();
    message_.clear();
    sessionId_ = answerSessionId(response);
    authorized_ = false;
    return Authenticated;
}

// The token is refreshed before the verdict is read, since the security code is posted next. A
// missing status counts as a refusal.
bool Auth::processChallengeSelectResponse(const http::HttpSimpleResponse& response) {
    updateCsrfToken(response);
    StatusDescription status;
    parseStatusJsonText(response.content, status);
    return status.status_ok.value_or(false);
}

void Auth::updateChallengeChoices(const http::HttpSimpleResponse& response) {
    challengeChoices_ = parseCheckpointPage(response.content);
}

std::string Auth::absoluteCheckpointUrl(const std::string& url) {
    const std::string host = webHost();
    const std::string domain = serviceAddresses().hostName;
    std::string absolute;
    if (boost::algorithm::istarts_with(url, "https://") ||
        boost::algorithm::istarts_with(url, "http://"))
        absolute = url;
    else if (boost::algorithm::starts_with(url, host) || boost::algorithm::starts_with(url, domain))
        absolute = "https://" + url;
    else if (boost::algorithm::starts_with(url, "/"))
        absolute = origin() + url;
    else
        absolute = origin() + "/" + url;

    // The parsed address is checked whichever branch built it, because a prefix match does not
    // settle the host: a text may begin with the domain and run on into a longer host name. Scheme
    // and host must match, user info must be absent, and the port must be absent or 443.
    const auto uri = http::parseUri(absolute);
    if (!uri || !boost::algorithm::iequals(uri->scheme, "https") || !uri->userInfo.empty() ||
        !(uri->port.empty() || uri->port == "443") ||
        !(boost::algorithm::iequals(uri->host, host) ||
          boost::algorithm::iequals(uri->host, domain)))
        return std::string();
    return absolute;
}

// The caller chooses the cookies because the flows differ: the login form sends those of the login
// page, two-factor requests the stored ones, checkpoint forms none. The token header is left out
// while no token is known.
http::HttpSimpleRequest Auth::formPost(const std::string& url, const std::string& referer,
                                       const http::StringMap& cookies,
                                       const std::string& body) const {
    http::HttpSimpleRequest request;
    request.url = url;
    request.method = 4;
    request.cookies = cookies;
    request.content = body;
    setHeader(request.headers, "Referer", referer);
    setHeader(request.headers, "Origin", origin());
    setHeader(request.headers, "Content-Type", "application/x-www-form-urlencoded");
    setHeader(request.headers, "Accept-Language", "en-US");
    setHeader(request.headers, "Pragma", "no-cache");
    setHeader(request.headers, "Cache-Control", "no-cache");
    if (!csrfToken_.empty()) setHeader(request.headers, "X-CSRFtoken", csrfToken_);
    setHeader(request.headers, "X-Requested-With", "XMLHttpRequest");
    setHeader(request.headers, "X-Instagram-Ajax", rolloutHash_.empty() ? "1" : rolloutHash_);
    return request;
}

http::HttpSimpleRequest Auth::createHomePageRequest(const std::string& referer) const {
    http::HttpSimpleRequest request = createPageRequest(origin() + "/", sessionCookies());
    request.headers.emplace_back("Upgrade-Insecure-Requests", "1");
    if (!referer.empty()) request.headers.emplace_back("Referer", referer);
    return request;
}

// Has to run before createLoginRequest, as the password key is read from the home page alone.
http::HttpSimpleRequest Auth::createLoginPageRequest(const http::HttpSimpleResponse& homePage) {
    updatePublicKey(homePage);
    updateCsrfToken(homePage);
    readRolloutHash(homePage);
    return createXhrRequest(origin() + "/accounts/login/?__a=1", homePage.cookies,
                            origin() + "/accounts/login/");
}

// With neither a key id nor a key the password goes into the "password" field. As soon as one of
// them is present, both must be usable; otherwise this throws instead of choosing the other field.
http::HttpSimpleRequest Auth::createLoginRequest(const http::HttpSimpleResponse& loginPage,
                                                 const std::string& username,
                                                 const std::string& password) {
    updateCsrfToken(loginPage);
    readRolloutHash(loginPage);

    std::string passwordField;
    if (!encryptionKeyId_ && encryptionPublicKey_.empty()) {
        passwordField = field("password", password);
    } else {
        // The id is narrowed to one byte below, where 256 would turn into 0.
        if (!encryptionKeyId_ || *encryptionKeyId_ < 0 || *encryptionKeyId_ > 255)
            throw std::runtime_error("password encryption: the key id is out of range");
        if (encryptionPublicKey_.empty())
            throw std::runtime_error("password encryption: the page published no public key");
        std::string encrypted;
        try {
            encrypted = makeEncryptedPassword(static_cast<std::uint8_t>(*encryptionKeyId_),
                                              encryptionPublicKey_, encryptionVersion_, password,
                                              static_cast<std::int64_t>(std::time(nullptr)));
        } catch (const std::exception& error) {
            throw std::runtime_error(std::string("password encryption failed: ") + error.what());
        }
        if (encrypted.empty()) throw std::runtime_error("password encryption gave no text");
        passwordField = field("enc_password", encrypted);
    }
    // The fixed part is already percent-encoded: queryParams reads {"source":"auth_switcher"}.
    // Passing it through field() would encode its percent signs a second time.
    const std::string body = field("username", username) + "&" + passwordField +
                             "&queryParams=%7B%22source%22%3A%22auth_switcher%22%7D"
                             "&optIntoOneTap=false";
    return formPost(origin() + "/accounts/login/ajax/", origin() + "/accounts/login/",
                    loginPage.cookies, body);
}

// Does not check that a two-factor login is pending; AuthPerform::authTwoFactor does so before
// calling.
http::HttpSimpleRequest Auth::createTwoFactorRequest(const std::string& verificationCode) const {
    const std::string body = field("username", twoFactorUsername_) + "&" +
                             field("verificationCode", verificationCode) + "&" +
                             field("identifier", twoFactorIdentifier_) + "&queryParams=%7B%7D";
    return formPost(origin() + "/accounts/login/ajax/two_factor/", origin() + "/",
                    twoFactorCookies_, body);
}

http::HttpSimpleRequest Auth::createTwoFactorResendRequest() const {
    if (!twoFactorRequired_)
        throw std::runtime_error("createTwoFactorResendRequest: Invalid state");
    const std::string body =
        field("username", twoFactorUsername_) + "&" + field("identifier", twoFactorIdentifier_);
    return formPost(origin() + "/accounts/send_two_factor_login_sms/", origin() + "/",
                    twoFactorCookies_, body);
}

// The index counts the choices of the page read last: with two choices 0 and 1 are valid, and
// anything else throws. The pair's second part is what gets posted; the first is the label shown
// to the user.
http::HttpSimpleRequest Auth::createChallengeChoiceRequest(int index) const {
    if (checkpointUrl_.empty())
        throw std::runtime_error("createChallengeCodeRequest: Invalid state");
    if (index < 0 || static_cast<std::size_t>(index) >= challengeChoices_.size())
        throw std::runtime_error("invalid index");
    return formPost(checkpointUrl_, checkpointUrl_, http::StringMap(),
                    field("choice", challengeChoices_[static_cast<std::size_t>(index)].second));
}

http::HttpSimpleRequest Auth::createChallengeCodeRequest(const std::string& securityCode) const {
    if (checkpointUrl_.empty())
        throw std::runtime_error("createChallengeCodeRequest: Invalid state");
    return formPost(checkpointUrl_, checkpointUrl_, http::StringMap(),
                    field("security_code", securityCode));
}

// The mid cookie is kept in a member because createLogoutRequest is given the user page's answer,
// not this one.
http::HttpSimpleRequest Auth::createUserPageRequest(const http::HttpSimpleResponse& response,
                                                    const std::string& username) {
    updateCsrfToken(response);
    mid_ = http::mapValue(response.cookies, "mid");
    http::StringMap cookies = sessionCookies();
    http::insertMapValues(cookies, response.cookies);
    return createPageRequest(origin() + "/" + username + "/", cookies);
}

http::HttpSimpleRequest Auth::createLogoutRequest(const http::HttpSimpleResponse& userPage,
                                                  const std::string& username) {
    // Must come first: the token is sent in the body at the end, not in a header as formPost does.
    updateCsrfToken(userPage);
    http::HttpSimpleRequest request;
    request.url = origin() + "/accounts/logout/";
    request.method = 4;
    request.cookies = sessionCookies();
    http::insertMapValues(request.cookies, userPage.cookies);
    if (!mid_.empty()) http::setMapValue(request.cookies, "mid", mid_);
    setHeader(request.headers, "Accept-Language", "en-US");
    setHeader(request.headers, "Accept",
              "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8");
    setHeader(request.headers, "Content-Type", "application/x-www-form-urlencoded");
    setHeader(request.headers, "Pragma", "no-cache");
    setHeader(request.headers, "Cache-Control", "no-cache");
    setHeader(request.headers, "Referer", origin() + "/" + username + "/");
    request.content = field("csrfmiddlewaretoken", csrfToken_);
    return request;
}

}  // namespace instagram
}  // namespace corvane
