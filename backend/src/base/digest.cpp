/*
 * Hashes bytes through OpenSSL's EVP interface and appends the digest as lower-case hex. The
 * public functions choose an algorithm object, kept in a function-local static, and hand it to
 * append_digest_hex, which reuses the calling thread's context.
 */
#include "base/digest.hpp"

#include <openssl/evp.h>

#include "base/hex.hpp"

namespace lk {
namespace {

// The algorithm objects are fetched once and each thread keeps one digest
// context: a fetch per call costs more than hashing a path.
const EVP_MD* fetched(const char* name, const EVP_MD* fallback) {
  const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  return md ? md : fallback;
}

const EVP_MD* md5() {
  static const EVP_MD* md = fetched("MD5", EVP_md5());
  return md;
}

const EVP_MD* sha256() {
  static const EVP_MD* md = fetched("SHA256", EVP_sha256());
  return md;
}

struct Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

void append_digest_hex(std::string& out, std::string_view bytes, const EVP_MD* md) {
  thread_local Context c;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Each init starts the context afresh, so nothing from an earlier digest on this thread,
  // finished or failed, enters this one.
  if (!c.ctx || EVP_DigestInit_ex2(c.ctx, md, nullptr) != 1 || EVP_DigestUpdate(c.ctx, bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(c.ctx, digest, &len) != 1) {
    // EVP_Digest makes its own context, so this path also serves a thread whose EVP_MD_CTX_new
    // returned null.
    len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, md, nullptr);
  }
  append_hex_lower(out, digest, len);
}

}  // namespace

void append_md5_hex(std::string& out, std::string_view bytes) { append_digest_hex(out, bytes, md5()); }

std::string md5_hex(std::string_view bytes) {
  std::string out;
  append_md5_hex(out, bytes);
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  std::string out;
  append_digest_hex(out, bytes, sha256());
  return out;
}

}  // namespace lk
