/*
 * Encrypts a password with a new AES-256-GCM key, seals that key to the recipient's public key and
 * packs both into one printable token. makeEncryptedPassword is the outermost step:
 * encryptPassword draws the random keys, buildEncryptedPasswordPayload lays out the bytes, and
 * joinEncryptedPasswordToken adds the readable fields. The time is both a token field and
 * authenticated data, so the two must agree. Output buffers are sized by the caller and checked by
 * the function that fills them, and failures are thrown as std::runtime_error.
 */
#include "corvane/instagram/password_encryption.h"

#include "corvane/utils.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sodium.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

namespace corvane {
namespace instagram {

namespace {

const char* const kPrefix = "#PWD_INSTAGRAM_BROWSER";
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kIvSize = 12;
// The sealed key is the ephemeral public key, the authentication tag and the encrypted key: 32 +
// 16 + 32 = 80 bytes.
constexpr std::size_t kSealedSize = crypto_box_PUBLICKEYBYTES + crypto_box_MACBYTES + kKeySize;
static_assert(kSealedSize == 80, "sealed box of a 32-byte key");

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// The OpenSSL calls checked here report success as exactly 1, so zero and negative results both
// throw.
void checkEvp(int result, const char* call) {
    if (result != 1) throw std::runtime_error(std::string("aes_gcm_encrypt: ") + call + " failed");
}

// OpenSSL takes lengths as int; a larger size would change its value in the cast, so it is refused
// first.
int evpLength(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::runtime_error("aes_gcm_encrypt: input too long");
    return static_cast<int>(size);
}

void initSodium() {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and repeated calls do no harm.
    if (sodium_init() < 0) throw std::runtime_error("sealKeyWithPublicKey: sodium_init failed");
}

std::string timeText(std::int64_t time) {
    return std::to_string(time);
}

}  // namespace

std::string makeEncryptedPassword(std::uint8_t keyId, const Bytes& publicKey,
                                  const std::string& version, const std::string& password,
                                  std::int64_t time) {
    // The same time goes into the token and the encryption. If they differed, a receiver using the
    // token's time as additional data could not verify the tag.
    return joinEncryptedPasswordToken(kPrefix, version, time,
                                      encryptPassword(keyId, publicKey, password, time));
}

Bytes encryptPassword(std::uint8_t keyId, const Bytes& publicKey, const std::string& password,
                      std::int64_t time) {
    initSodium();
    EphemeralKeyPair ephemeral;
    openssl_random_pseudo_bytes(ephemeral.secretKey.data(), ephemeral.secretKey.size());
    // The public half is computed from the random secret half, so the secret must be filled before
    // this call.
    if (crypto_scalarmult_base(ephemeral.publicKey.data(), ephemeral.secretKey.data()) != 0)
        throw std::runtime_error("encryptPassword: key pair failed");
    const Bytes aesKey = openssl_random_pseudo_bytes(static_cast<int>(kKeySize));
    const Bytes payload =
        buildEncryptedPasswordPayload(keyId, publicKey, password, time, aesKey, ephemeral);
    // sodium_memzero is used because a compiler may drop a plain memset on a buffer that is not
    // read again.
    sodium_memzero(ephemeral.secretKey.data(), ephemeral.secretKey.size());
    return payload;
}

Bytes buildEncryptedPasswordPayload(std::uint8_t keyId, const Bytes& publicKey,
                                    const std::string& password, std::int64_t time,
                                    const Bytes& aesKey, const EphemeralKeyPair& ephemeral) {
    // GCM must not meet the same key and IV twice. The IV is constant here, so aesKey has to be
    // new for each payload, as encryptPassword makes it.
    const Bytes iv(kIvSize, 0);
    Bytes tag(kTagSize);
    Bytes ciphertext(password.size());
    // GCM ciphertext is as long as its plaintext, which is why the buffer is sized from the
    // password.
    aes_gcm_encrypt(iv, aesKey, timeText(time), password, tag, ciphertext);

    Bytes sealed(kSealedSize);
    sealKeyWithPublicKey(aesKey, sealed, publicKey, ephemeral);

    Bytes payload;
    // The four extra bytes are the leading 0x01, the key id and the two-byte length. An 8-byte
    // password gives 4 + 80 + 16 + 8 = 108 bytes.
    payload.reserve(4 + sealed.size() + tag.size() + ciphertext.size());
    payload.push_back(0x01);
    payload.push_back(keyId);
    // The sealed length is written low byte first: 80 becomes 0x50, 0x00.
    payload.push_back(static_cast<std::uint8_t>(sealed.size() & 0xff));
    payload.push_back(static_cast<std::uint8_t>((sealed.size() >> 8) & 0xff));
    payload.insert(payload.end(), sealed.begin(), sealed.end());
    payload.insert(payload.end(), tag.begin(), tag.end());
    payload.insert(payload.end(), ciphertext.begin(), ciphertext.end());
    return payload;
}

std::string joinEncryptedPasswordToken(const std::string& prefix, const std::string& version,
                                       std::int64_t time, const Bytes& payload) {
    return prefix + ":" + version + ":" + timeText(time) + ":" +
           base64_encode(payload.data(), static_cast<std::uint32_t>(payload.size()));
}

void aes_gcm_encrypt(const Bytes& iv, const Bytes& key, const std::string& additionalData,
                     const std::string& plaintext, Bytes& tag, Bytes& ciphertext) {
    if (key.size() != kKeySize) throw std::runtime_error("aes_gcm_encrypt: invalid key length");
    // The outputs are written through raw pointers and never resized here, so wrong sizes must be
    // caught before any cipher call.
    if (tag.size() != kTagSize || ciphertext.size() != plaintext.size())
        throw std::runtime_error("aes_gcm_encrypt: invalid output size");

    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context) throw std::runtime_error("aes_gcm_encrypt: EVP_CIPHER_CTX_new failed");
    // The cipher is chosen without key or IV at first, because the IV length has to be set before
    // the IV itself is supplied.
    checkEvp(EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr),
             "EVP_EncryptInit_ex");
    checkEvp(
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, evpLength(iv.size()), nullptr),
        "EVP_CTRL_GCM_SET_IVLEN");
    checkEvp(EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), iv.data()),
             "EVP_EncryptInit_ex");

    int written = 0;
    // A null output pointer marks this input as additional data: it is authenticated but not
    // encrypted, and it must come before the plaintext.
    checkEvp(EVP_EncryptUpdate(context.get(), nullptr, &written,
                               reinterpret_cast<const unsigned char*>(additionalData.data()),
                               evpLength(additionalData.size())),
             "EVP_EncryptUpdate");
    written = 0;
    // A non-null output pointer even for an empty password.
    unsigned char none = 0;
    unsigned char* out = ciphertext.empty() ? &none : ciphertext.data();
    checkEvp(EVP_EncryptUpdate(context.get(), out, &written,
                               reinterpret_cast<const unsigned char*>(plaintext.data()),
                               evpLength(plaintext.size())),
             "EVP_EncryptUpdate");
    if (static_cast<std::size_t>(written) != plaintext.size())
        throw std::runtime_error("aes_gcm_encrypt: unexpected outlen");
    int finalLength = 0;
    // Finishing GCM encryption produces no further bytes, so the one-byte variable is enough as
    // output. The tag can be fetched only after this call.
    checkEvp(EVP_EncryptFinal_ex(context.get(), &none, &finalLength), "EVP_EncryptFinal_ex");
    checkEvp(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                                 tag.data()),
             "EVP_CTRL_GCM_GET_TAG");
}

void sealKeyWithPublicKey(const Bytes& aesKey, Bytes& sealed, const Bytes& publicKey,
                          const EphemeralKeyPair& ephemeral) {
    if (publicKey.size() != crypto_box_PUBLICKEYBYTES)
        throw std::runtime_error("sealKeyWithPublicKey: invalid public key length");
    if (aesKey.size() != kKeySize || sealed.size() != kSealedSize)
        throw std::runtime_error("sealKeyWithPublicKey: invalid buffer size");
    initSodium();

    // Nonce: BLAKE2b-192 of the ephemeral public key, then the recipient's.
    std::uint8_t nonce[crypto_box_NONCEBYTES];
    crypto_generichash_state state;
    // The recipient can compute the same nonce from the ephemeral key at the head of the sealed
    // bytes and its own public key, so the nonce is not sent. Swapping the two updates would give
    // a different nonce and the box would not open.
    if (crypto_generichash_init(&state, nullptr, 0, sizeof nonce) != 0 ||
        crypto_generichash_update(&state, ephemeral.publicKey.data(), ephemeral.publicKey.size()) !=
            0 ||
        crypto_generichash_update(&state, publicKey.data(), publicKey.size()) != 0 ||
        crypto_generichash_final(&state, nonce, sizeof nonce) != 0)
        throw std::runtime_error("sealKeyWithPublicKey: nonce failed");

    // The first 32 bytes carry the ephemeral public key; crypto_box_easy then fills the other 48
    // with the tag and the encrypted key.
    std::copy(ephemeral.publicKey.begin(), ephemeral.publicKey.end(), sealed.begin());
    if (crypto_box_easy(sealed.data() + crypto_box_PUBLICKEYBYTES, aesKey.data(), aesKey.size(),
                        nonce, publicKey.data(), ephemeral.secretKey.data()) != 0)
        throw std::runtime_error("sealKeyWithPublicKey: crypto_box_easy failed");
}

Bytes openssl_random_pseudo_bytes(int length) {
    if (length <= 0) throw std::runtime_error("openssl_random_pseudo_bytes: invalid length");
    Bytes bytes(static_cast<std::size_t>(length));
    openssl_random_pseudo_bytes(bytes.data(), bytes.size());
    return bytes;
}

void openssl_random_pseudo_bytes(std::uint8_t* buffer, std::size_t length) {
    // The range test comes first, so RAND_bytes is not reached with a length that int cannot hold.
    if (length > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        RAND_bytes(buffer, static_cast<int>(length)) != 1)
        throw std::runtime_error("openssl_random_pseudo_bytes: failed");
}

}  // namespace instagram
}  // namespace corvane
