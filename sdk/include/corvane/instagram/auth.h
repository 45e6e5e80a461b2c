// The login state of one account and the requests of the service's login,
// two-factor, checkpoint, user-page and logout exchanges.
//
// `Auth` builds each request (method, url on the service's web origin,
// headers in the order the service's web page sends them, form body,
// cookies) and reads the service's answers back into its state. It performs
// no I/O and takes no lock: its owner serialises the calls. Every form value
// is percent-encoded.
#pragma once

#include "corvane/http/request.h"
#include "corvane/instagram/checkpoint_parsers.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {
namespace instagram {

// What a login-type JSON answer says.
struct AuthResponseInfo {
    bool parsed = false;
    bool twoFactorRequired = false;
    boost::optional<bool> authenticated;
    boost::optional<bool> user;
    std::string username;
    std::string obfuscatedPhoneNumber;
    std::string twoFactorIdentifier;
    std::string message;
    std::string status;
    std::string checkpointUrl;
    boost::optional<bool> lock;

    // A text that is not JSON gives a record with only defaults.
    static AuthResponseInfo parseResponse(const std::string& text);
};

class Auth {
public:
    // Results of parseAuthResponse (and processTwoFactorResponse).
    enum Result : int {
        Error = 0,
        TwoFactorRequired = 1,
        CheckpointRequired = 2,
        Authenticated = 3,
    };

    Auth();
    explicit Auth(std::string sessionId);

    const std::string& sessionId() const { return sessionId_; }
    bool authorized() const { return authorized_; }
    void setAuthorized(bool value) { authorized_ = value; }
    bool twoFactorRequired() const { return twoFactorRequired_; }
    const std::string& twoFactorPhoneNumber() const { return twoFactorPhoneNumber_; }
    const std::string& message() const { return message_; }
    const std::string& checkpointUrl() const { return checkpointUrl_; }
    const std::vector<ChallengeChoice>& challengeChoices() const { return challengeChoices_; }
    bool userNotFound() const { return userNotFound_; }
    const std::string& csrfToken() const { return csrfToken_; }
    const std::string& rolloutHash() const { return rolloutHash_; }
    const boost::optional<int>& encryptionKeyId() const { return encryptionKeyId_; }
    const std::vector<std::uint8_t>& encryptionPublicKey() const { return encryptionPublicKey_; }
    const std::string& encryptionVersion() const { return encryptionVersion_; }

    // {"sessionid": sessionId}, or an empty map without session id.
    http::StringMap sessionCookies() const;

    // Readers of answers.
    void updateCsrfToken(const http::HttpSimpleResponse& response);
    // The "encryption" member of the page's shared data; a bad or missing
    // key keeps the previous one. Never throws.
    void updatePublicKey(const http::HttpSimpleResponse& response);
    int parseAuthResponse(const http::HttpSimpleResponse& response);
    int processTwoFactorResponse(const http::HttpSimpleResponse& response);
    bool processChallengeSelectResponse(const http::HttpSimpleResponse& response);
    void updateChallengeChoices(const http::HttpSimpleResponse& response);

    // Builders.
    http::HttpSimpleRequest createHomePageRequest(const std::string& referer) const;
    http::HttpSimpleRequest createLoginPageRequest(const http::HttpSimpleResponse& homePage);
    // With a published key the password goes encrypted; when that fails the
    // builder throws std::runtime_error rather than send it in the plain
    // field, which is used only when no key was ever published.
    http::HttpSimpleRequest createLoginRequest(const http::HttpSimpleResponse& loginPage,
                                               const std::string& username,
                                               const std::string& password);
    http::HttpSimpleRequest createTwoFactorRequest(const std::string& verificationCode) const;
    http::HttpSimpleRequest createTwoFactorResendRequest() const;
    http::HttpSimpleRequest createChallengeChoiceRequest(int index) const;
    http::HttpSimpleRequest createChallengeCodeRequest(const std::string& securityCode) const;
    http::HttpSimpleRequest createUserPageRequest(const http::HttpSimpleResponse& response,
                                                  const std::string& username);
    http::HttpSimpleRequest createLogoutRequest(const http::HttpSimpleResponse& userPage,
                                                const std::string& username);

    // The absolute form of a checkpoint url the service named, or "" when it
    // does not lead to the service's web host over https.
    static std::string absoluteCheckpointUrl(const std::string& url);

private:
    http::HttpSimpleRequest formPost(const std::string& url, const std::string& referer,
                                     const http::StringMap& cookies, const std::string& body) const;
    void readRolloutHash(const http::HttpSimpleResponse& response);

    std::string sessionId_;
    std::string rolloutHash_;
    std::string csrfToken_;
    bool authorized_ = false;
    bool twoFactorRequired_ = false;
    std::string twoFactorPhoneNumber_;
    std::string twoFactorUsername_;
    std::string twoFactorIdentifier_;
    http::StringMap twoFactorCookies_;
    std::string message_;
    std::string checkpointUrl_;
    std::string mid_;
    std::vector<ChallengeChoice> challengeChoices_;
    bool userNotFound_ = false;
    boost::optional<int> encryptionKeyId_;
    std::vector<std::uint8_t> encryptionPublicKey_;
    std::string encryptionVersion_ = "10";
};

}  // namespace instagram
}  // namespace corvane
