// The encrypted password of the service's login form ("enc_password").
//
// A fresh AES-256-GCM key encrypts the password with the time text as
// additional data; the AES key is sealed (libsodium's sealed-box format) for
// the service's X25519 public key with a fresh ephemeral key pair; key id,
// sealed key, tag and ciphertext make one payload, Base64-encoded behind the
// prefix, the version and the time. Every random byte comes from OpenSSL's
// generator. No state between calls; any thread. Every failure throws
// std::runtime_error (or std::bad_alloc); no partial text is returned.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {
namespace instagram {

typedef std::vector<std::uint8_t> Bytes;

// The X25519 key pair used once for sealing the AES key.
struct EphemeralKeyPair {
    std::array<std::uint8_t, 32> publicKey{};
    std::array<std::uint8_t, 32> secretKey{};
};

// "#PWD_INSTAGRAM_BROWSER:<version>:<time>:<Base64 of the payload>".
// A public key that is not 32 bytes long is refused.
std::string makeEncryptedPassword(std::uint8_t keyId, const Bytes& publicKey,
                                  const std::string& version, const std::string& password,
                                  std::int64_t time);

// The payload with a new AES key and a new ephemeral key pair.
Bytes encryptPassword(std::uint8_t keyId, const Bytes& publicKey, const std::string& password,
                      std::int64_t time);

// 0x01, key id, sealed length (2 bytes, little endian), 80 sealed bytes,
// 16 tag bytes, then the ciphertext (as long as the password).
Bytes buildEncryptedPasswordPayload(std::uint8_t keyId, const Bytes& publicKey,
                                    const std::string& password, std::int64_t time,
                                    const Bytes& aesKey, const EphemeralKeyPair& ephemeral);

// The four parts joined with ":"; the time printed in decimal.
std::string joinEncryptedPasswordToken(const std::string& prefix, const std::string& version,
                                       std::int64_t time, const Bytes& payload);

// AES-256-GCM of `plaintext`; `tag` (16 bytes) and `ciphertext` (as long as
// the plaintext) are sized by the caller. A key that is not 32 bytes, wrong
// output sizes and every failing EVP call throw.
void aes_gcm_encrypt(const Bytes& iv, const Bytes& key, const std::string& additionalData,
                     const std::string& plaintext, Bytes& tag, Bytes& ciphertext);

// Seals the 32-byte `aesKey` for `publicKey` into the 80 bytes of `sealed`:
// the ephemeral public key, then the box made with the ephemeral secret key
// and the BLAKE2b nonce of both public keys.
void sealKeyWithPublicKey(const Bytes& aesKey, Bytes& sealed, const Bytes& publicKey,
                          const EphemeralKeyPair& ephemeral);

// `length` random bytes; a length of 0 or less throws.
Bytes openssl_random_pseudo_bytes(int length);
// Fills the buffer with random bytes.
void openssl_random_pseudo_bytes(std::uint8_t* buffer, std::size_t length);

}  // namespace instagram
}  // namespace corvane
