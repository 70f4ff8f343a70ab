#pragma once
// Verification of minisign signatures, the format update packages are
// signed in. The configured key and each signature arrive as base64 of the
// whole key file / signature file:
//
//   untrusted comment: <anything>
//   <base64: "Ed", key id (8 bytes), Ed25519 public key (32 bytes)>
//
//   untrusted comment: <anything>
//   <base64: "Ed" or "ED", key id (8 bytes), signature (64 bytes)>
//   trusted comment: <text, tab-separated fields such as version:1.27.0>
//   <base64: global signature (64 bytes) over the signature and the text>
//
// "Ed" signs the data itself (legacy), "ED" its BLAKE2b-512 digest.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace lk::updater {

inline constexpr const char* kMinisignEncodingError = "Invalid encoding in minisign data";
inline constexpr const char* kKeyAlgorithmError = "Unexpected signature algorithm";
inline constexpr const char* kSignatureAlgorithmError =
    "This signature algorithm is not supported by this implementation";
inline constexpr const char* kOtherKeyError = "The signature was created with a different key than the one provided";
inline constexpr const char* kVerificationError = "The signature verification failed";

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Base64 text of a key file / signature file, read as above. Failures: the
// base64 texts, the not-text text, the encoding and algorithm texts.
Result<PublicKey> read_public_key(std::string_view base64_text);
Result<Signature> read_signature(std::string_view base64_text);

// The key id first (no cryptography for a signature by another key), then
// the signature over `data`, then the global signature.
Status verify(const PublicKey& key, const Signature& sig, std::string_view data);

// The first tab-separated field of the trusted comment that begins with
// "version:" must name `announced` (both compared as semantic versions after
// leading "v"s, else byte for byte). A comment without such a field passes
// unless `required`.
Status check_signed_version(std::string_view trusted_comment, std::string_view announced, bool required);

// All of the above, in order: key, signature, cryptography, signed version.
Status verify_update(std::string_view public_key_base64, std::string_view signature_base64,
                     std::string_view package, std::string_view version, bool require_signed_version);

}  // namespace lk::updater
