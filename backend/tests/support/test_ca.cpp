/*
 * Makes a throwaway certificate authority and a server certificate signed by it, and writes them
 * as PEM files for TLS tests on the loopback address. The authority comes first, since its name,
 * key identifier and private key go into the server's certificate. Failures that are checked end
 * in an exception, and smart pointers free the keys and certificates on the way out.
 */
#include "test_ca.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace lk::test {
namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("test CA: ") + what); }

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key new_key() {
  Key k(EVP_EC_gen("P-256"));
  if (!k) fail("key generation");
  return k;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) fail("extension");
  // Adds a copy at the end of the list, so the original is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert new_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key) {
  Cert c(X509_new());
  if (!c) fail("certificate");
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(c.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // A clear top bit keeps the DER integer within 16 bytes: 0xff becomes 0x7f and needs no leading
  // zero byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), 2 * 24 * 3600);
  X509_set_pubkey(c.get(), key);
  X509_NAME* name = X509_get_subject_name(c.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Loop Keep tests"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                             0);
  // Without an issuer the certificate names itself, so its subject must be filled in by now.
  X509* signer = issuer ? issuer : c.get();
  X509_set_issuer_name(c.get(), X509_get_subject_name(signer));
  // Hashes the public key set above; the authority identifier below is copied from the issuer's
  // own such extension.
  add_ext(c.get(), signer, NID_subject_key_identifier, "hash");
  if (issuer) {
    add_ext(c.get(), signer, NID_authority_key_identifier, "keyid:always");
    add_ext(c.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(c.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_ext(c.get(), signer, NID_ext_key_usage, "serverAuth");
    add_ext(c.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
  } else {
    add_ext(c.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(c.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  // Signing comes last because the signature covers every field and extension set before it.
  if (!X509_sign(c.get(), issuer_key ? issuer_key : key, EVP_sha256())) fail("signing");
  return c;
}

FILE* open_for_write(const std::filesystem::path& p) {
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) fail("cannot write a PEM file");
  return f;
}

void write_cert(const std::filesystem::path& p, X509* c) {
  FILE* f = open_for_write(p);
  const bool ok = PEM_write_X509(f, c) == 1;
  // Closed before the check, as fail() throws and nothing else would close the file.
  std::fclose(f);
  if (!ok) fail("writing a certificate");
}

void write_key(const std::filesystem::path& p, EVP_PKEY* k) {
  FILE* f = open_for_write(p);
  const bool ok = PEM_write_PrivateKey(f, k, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  if (!ok) fail("writing a key");
}

}  // namespace

TestCa TestCa::create(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  Key ca_key = new_key();
  Cert ca = new_cert(ca_key.get(), "Loop Keep test CA", nullptr, nullptr);
  Key server_key = new_key();
  Cert server = new_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get());
  TestCa out{dir / "ca.pem", dir / "server.pem", dir / "server-key.pem"};
  write_cert(out.ca_file, ca.get());
  write_cert(out.cert_file, server.get());
  write_key(out.key_file, server_key.get());
  // The authority's private key is never written and is freed here, so no further certificate can
  // be signed by it.
  return out;
}

}  // namespace lk::test
