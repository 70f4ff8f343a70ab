/*
 * Checks that a package was signed with the configured key and for the announced version.
 * verify_update stops at the first failure: the two base64 texts are decoded and split into lines,
 * their binary lines are cut into fixed-size fields, verify does the cryptography, and
 * check_signed_version reads the trusted comment. That last step must come after verify, because
 * the global signature is what ties the comment to the package signature.
 */
#include "agents/updater/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "agents/updater/base64.hpp"
#include "agents/updater/semver.hpp"
#include "text/text.hpp"

namespace lk::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The final blank matters: read_signature cuts off the whole prefix, and the global signature is
// checked over exactly what follows it.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Undoes the outer base64 layer, which wraps the whole file; binary_line later undoes the inner
// one, line by line.
Result<std::string> decode_text(std::string_view base64_text) {
  LK_TRY_ASSIGN(bytes, base64_decode(base64_text));
  if (!text::is_valid_utf8(bytes))
    return fail(std::string("`").append(base64_text).append(
        "` does not decode to text: expected a valid base64 string holding the contents of the "
        "signature file (\".sig\") that the packaging tool made"));
  return Result<std::string>::success(std::move(bytes));
}

// The lines of a key or signature file, without line ends; trailing empty
// lines dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so the caller must keep that string alive while it uses the
  // lines.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    // Without a newline `nl` is npos and substr takes all that is left, so "a\r\nb" gives "a" and
    // "b".
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// One base64 line of exactly `size` bytes.
Result<std::string> binary_line(std::string_view line, std::size_t size) {
  auto bytes = base64_decode(line);
  // Bad base64 and a wrong length give the same error. The exact size is what keeps the later
  // substr and copy_bytes calls in range.
  if (bytes && bytes->size() == size) return bytes;
  return fail(kMinisignEncodingError);
}

// N comes from the destination array; `from` must hold at least that many bytes, as nothing is
// tested here.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
  std::memcpy(out.data(), from.data(), N);
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// True only when OpenSSL reports a match; a wrong signature, an unusable key and a library error
// all come out as false.
bool ed25519_valid(const PublicKey& key, const std::array<std::uint8_t, 64>& sig, std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // No digest is named because Ed25519 does its own hashing, and OpenSSL verifies it in one call
  // over the whole message.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// `digest` receives 64 raw bytes, not hex, and is left unchanged on failure.
bool blake2b512(std::string_view data, std::string& digest) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr) != 1 || len != 64) return false;
  digest.assign(reinterpret_cast<const char*>(out), len);
  return true;
}

}  // namespace

Result<PublicKey> read_public_key(std::string_view base64_text) {
  LK_TRY_ASSIGN(text, decode_text(base64_text));
  const auto lines = lines_of(text);
  // A final newline does no harm, since lines_of has already dropped trailing empty lines.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return fail(kMinisignEncodingError);
  // 42 bytes: the algorithm at offset 0, the key id at 2, the key at 10.
  const auto decoded = binary_line(lines[1], 2 + 8 + 32);
  if (!decoded) return fail(decoded.error());
  const std::string& bin = *decoded;
  // A key must say "Ed" even if its signatures say "ED"; the choice of prehashing is read from the
  // signature alone.
  if (bin.compare(0, 2, "Ed") != 0) return fail(kKeyAlgorithmError);
  PublicKey key;
  copy_bytes(key.key_id, std::string_view(bin).substr(2, 8));
  copy_bytes(key.key, std::string_view(bin).substr(10, 32));
  return Result<PublicKey>::success(key);
}

Result<Signature> read_signature(std::string_view base64_text) {
  LK_TRY_ASSIGN(text, decode_text(base64_text));
  const auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return fail(kMinisignEncodingError);
  const auto decoded = binary_line(lines[1], 2 + 8 + 64);
  if (!decoded) return fail(decoded.error());
  const std::string& bin = *decoded;
  // Read before the algorithm is tested, so a malformed global line is reported ahead of an
  // unsupported algorithm.
  LK_TRY_ASSIGN(global, binary_line(lines[3], 64));
  Signature sig;
  if (bin.compare(0, 2, "ED") == 0) sig.prehashed = true;
  else if (bin.compare(0, 2, "Ed") != 0) return fail(kSignatureAlgorithmError);
  copy_bytes(sig.key_id, std::string_view(bin).substr(2, 8));
  copy_bytes(sig.signature, std::string_view(bin).substr(10, 64));
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_bytes(sig.global_signature, global);
  return Result<Signature>::success(std::move(sig));
}

Status verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  if (key.key_id != sig.key_id) return fail(kOtherKeyError);
  // Declared outside the branch because `data` becomes a view of it and is used after the branch
  // ends.
  std::string digest;
  if (sig.prehashed) {
    if (!blake2b512(data, digest)) return fail(kVerificationError);
    data = digest;
  }
  if (!ed25519_valid(key, sig.signature, data)) return fail(kVerificationError);
  // The second signed message is the 64 raw signature bytes followed directly by the comment text,
  // so changing either one fails the check.
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  if (!ed25519_valid(key, sig.global_signature, global)) return fail(kVerificationError);
  return Status::success();
}

Status check_signed_version(std::string_view trusted_comment, std::string_view announced, bool required) {
  std::string_view rest = trusted_comment;
  std::optional<std::string_view> signed_version;
  // Walks the tab-separated fields and stops at the first match: "timestamp:1\tversion:1.27.0"
  // fails on the first field, then yields "1.27.0". A field that merely contains "version:"
  // further in does not count.
  for (;;) {
    const auto tab = rest.find('\t');
    const std::string_view field = rest.substr(0, tab);
    if (field.starts_with("version:")) {
      signed_version = field.substr(8);
      break;
    }
    if (tab == std::string_view::npos) break;
    rest.remove_prefix(tab + 1);
  }
  if (!signed_version) {
    if (!required) return Status::success();
    return fail(
        "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
        "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`.");
  }
  const auto s = SemVer::parse(strip_v(*signed_version));
  const auto a = SemVer::parse(strip_v(announced));
  // "v1.2.0" matches "1.2.0", but "1.2.0+1" does not, as equality includes build metadata. If
  // either side is not a semantic version, the unstripped texts must be identical.
  const bool same = s && a ? *s == *a : *signed_version == announced;
  if (same) return Status::success();
  return fail("The update was signed for version " + std::string(*signed_version) +
              " but the update endpoint announced version " + std::string(announced) +
              ". The endpoint response may have been tampered with to force installing a different release.");
}

Status verify_update(std::string_view public_key_base64, std::string_view signature_base64, std::string_view package,
                     std::string_view version, bool require_signed_version) {
  LK_TRY_ASSIGN(key, read_public_key(public_key_base64));
  LK_TRY_ASSIGN(sig, read_signature(signature_base64));
  LK_TRY(verify(key, sig, package));
  return check_signed_version(sig.trusted_comment, version, require_signed_version);
}

}  // namespace lk::updater
