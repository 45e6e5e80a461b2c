/*
 * Checks the encrypted login password from both ends: how the text and its binary payload are laid
 * out, and whether the holder of the service's secret key can open it. The fixture makes a fresh
 * key pair; makeEncryptedPassword seals to its public half and openEncryptedPassword undoes that
 * with the pair. The later tests go below that call, to the cipher, the random bytes and the
 * payload builder with chosen keys.
 */
#include "corvane/instagram/password_encryption.h"

#include "FakePhotoService.h"
#include "corvane/utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvane::instagram;

namespace {

const std::int64_t kTime = 1700000123;

// The rest after the last colon is added outside the loop, so there is one more field than there
// are colons, and neighbouring colons give an empty field: "a::b" gives "a", "" and "b".
std::vector<std::string> parts(const std::string& text) {
    std::vector<std::string> out;
    std::string::size_type start = 0, end;
    while ((end = text.find(':', start)) != std::string::npos) {
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

class PasswordEncryption : public ::testing::Test {
protected:
    corvane_test::ServiceKeyPair keys = corvane_test::ServiceKeyPair::generate();
};

TEST_F(PasswordEncryption, PayloadLayoutAndServiceOpensIt) {
    const std::vector<std::string> passwords = {"", "a", "p\xC3\xA4ss w+rd&x=1",
                                                std::string(300, 'z')};
    for (const auto& password : passwords) {
        SCOPED_TRACE(password.size());
        const std::string text = makeEncryptedPassword(42, keys.publicKey, "10", password, kTime);
        const auto fields = parts(text);
        ASSERT_EQ(fields.size(), 4u);
        EXPECT_EQ(fields[0], "#PWD_INSTAGRAM_BROWSER");
        EXPECT_EQ(fields[1], "10");
        EXPECT_EQ(fields[2], "1700000123");
        EXPECT_EQ(fields[3].size() % 4, 0u);
        const std::string payload = corvane::base64_decode(fields[3]);
        // Before the ciphertext come 4 header bytes, the sealed AES key of 80 (32 for the
        // ephemeral public key, 32 for the AES key, 16 for the box's own tag) and the 16-byte GCM
        // tag: 4 + 80 + 16 = 100. GCM does not pad, so the password adds just its own bytes.
        ASSERT_EQ(payload.size(), 100 + password.size());
        EXPECT_EQ(static_cast<unsigned char>(payload[0]), 0x01);
        EXPECT_EQ(static_cast<unsigned char>(payload[1]), 42);
        // The sealed key's length, 80 or 0x50, in two bytes with the low one first.
        EXPECT_EQ(static_cast<unsigned char>(payload[2]), 0x50);
        EXPECT_EQ(static_cast<unsigned char>(payload[3]), 0x00);

        const auto opened = corvane_test::openEncryptedPassword(text, keys);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->password, password);
        EXPECT_EQ(opened->keyId, 42);
    }
}

TEST_F(PasswordEncryption, EmptyPasswordHas136Base64Characters) {
    // 100 payload bytes make 34 groups of three, the last one padded, and 34 * 4 = 136.
    const auto fields = parts(makeEncryptedPassword(1, keys.publicKey, "10", "", kTime));
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[3].size(), 136u);
}

TEST_F(PasswordEncryption, EmptyVersionLeavesTwoColons) {
    const std::string text = makeEncryptedPassword(1, keys.publicKey, "", "secret", kTime);
    EXPECT_EQ(text.rfind("#PWD_INSTAGRAM_BROWSER::1700000123:", 0), 0u) << text;
    EXPECT_TRUE(corvane_test::openEncryptedPassword(text, keys));
}

TEST_F(PasswordEncryption, TwoRunsDifferButKeepPrefixVersionAndTime) {
    const std::string first = makeEncryptedPassword(3, keys.publicKey, "10", "same", kTime);
    const std::string second = makeEncryptedPassword(3, keys.publicKey, "10", "same", kTime);
    EXPECT_NE(first, second);
    // The 36 bytes skipped below are the 4 header bytes and the 32-byte ephemeral public key, so
    // the comparison starts in the rest of the sealed box.
    const auto a = parts(first), b = parts(second);
    ASSERT_EQ(a.size(), 4u);
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(a.begin(), a.begin() + 3),
              std::vector<std::string>(b.begin(), b.begin() + 3));
    // The sealed AES keys differ, not only the ephemeral public keys.
    EXPECT_NE(corvane::base64_decode(a[3]).substr(36), corvane::base64_decode(b[3]).substr(36));
}

TEST_F(PasswordEncryption, TagAndTimeAreChecked) {
    const std::string text = makeEncryptedPassword(9, keys.publicKey, "10", "secret", kTime);
    auto fields = parts(text);
    // The last byte is ciphertext because the password is not empty; with an empty one it would
    // belong to the tag.
    std::string payload = corvane::base64_decode(fields[3]);
    payload.back() ^= 1;  // one ciphertext bit
    EXPECT_FALSE(corvane_test::openEncryptedPassword(
        fields[0] + ":" + fields[1] + ":" + fields[2] + ":" + corvane::base64_encode(payload),
        keys));
    // The time is the additional data.
    EXPECT_FALSE(corvane_test::openEncryptedPassword(
        fields[0] + ":" + fields[1] + ":1700000124:" + fields[3], keys));
    // Another service key cannot open the AES key.
    EXPECT_FALSE(
        corvane_test::openEncryptedPassword(text, corvane_test::ServiceKeyPair::generate()));
}

TEST_F(PasswordEncryption, KeysOfAnotherLengthAreRefused) {
    // 31 and 33 sit on either side of the accepted 32, so a bare minimum or maximum check would
    // not pass.
    for (std::size_t size : {0u, 31u, 33u, 64u}) {
        SCOPED_TRACE(size);
        const Bytes key(size, 0x11);
        EXPECT_THROW(makeEncryptedPassword(1, key, "10", "secret", kTime), std::runtime_error);
    }
}

TEST_F(PasswordEncryption, FailingCipherCallsThrow) {
    const Bytes key(32, 0x22);
    // GCM output is as long as its input, so "secret" needs 6 bytes of room. The 5-byte buffer
    // further down is one short and has to be refused before anything is written past its end.
    Bytes tag(16), ciphertext(6);
    // GCM refuses an IV of length 0.
    EXPECT_THROW(aes_gcm_encrypt(Bytes(), key, "1", "secret", tag, ciphertext), std::runtime_error);
    EXPECT_THROW(aes_gcm_encrypt(Bytes(12, 0), Bytes(16, 0), "1", "secret", tag, ciphertext),
                 std::runtime_error);
    Bytes shortOutput(5);
    EXPECT_THROW(aes_gcm_encrypt(Bytes(12, 0), key, "1", "secret", tag, shortOutput),
                 std::runtime_error);
}

TEST_F(PasswordEncryption, RandomBytes) {
    EXPECT_THROW(openssl_random_pseudo_bytes(0), std::runtime_error);
    EXPECT_THROW(openssl_random_pseudo_bytes(-5), std::runtime_error);
    const Bytes a = openssl_random_pseudo_bytes(32), b = openssl_random_pseudo_bytes(32);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
}

// With the AES key and the ephemeral pair passed in, two builds from the same input match byte for
// byte, so no other random value enters the payload.
TEST_F(PasswordEncryption, ChosenKeysGiveTheSamePayload) {
    EphemeralKeyPair ephemeral;
    const auto other = corvane_test::ServiceKeyPair::generate();
    // std::copy does not resize its target, so the ephemeral arrays must already have room for a
    // whole key. Both halves come from one pair, since the service can open the box only if they
    // match.
    std::copy(other.publicKey.begin(), other.publicKey.end(), ephemeral.publicKey.begin());
    std::copy(other.secretKey.begin(), other.secretKey.end(), ephemeral.secretKey.begin());
    const Bytes aesKey(32, 0x5a);
    const Bytes first =
        buildEncryptedPasswordPayload(4, keys.publicKey, "pw", kTime, aesKey, ephemeral);
    EXPECT_EQ(first,
              buildEncryptedPasswordPayload(4, keys.publicKey, "pw", kTime, aesKey, ephemeral));
    // The sealed box starts with the ephemeral public key.
    EXPECT_TRUE(
        std::equal(ephemeral.publicKey.begin(), ephemeral.publicKey.end(), first.begin() + 4));
    const std::string text =
        joinEncryptedPasswordToken("#PWD_INSTAGRAM_BROWSER", "10", kTime, first);
    const auto opened = corvane_test::openEncryptedPassword(text, keys);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->password, "pw");
}

}  // namespace
