#pragma once
// Test support for the updater: a minisign signer over a key pair made
// afresh with OpenSSL, an update service on a loopback HTTPS server and a
// stand-in pkexec.
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fake_https_server.hpp"
#include "support/temp_dir.hpp"

namespace lk::test {

inline std::string b64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Signs like the minisign tool: key file and signature file as base64 texts.
class Signer {
 public:
  explicit Signer(std::string key_id = "\x11\x22\x33\x44\x55\x66\x77\x88") : key_id_(std::move(key_id)) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key_) != 1)
      throw std::runtime_error("Ed25519 key generation failed");
    EVP_PKEY_CTX_free(ctx);
  }
  ~Signer() { EVP_PKEY_free(key_); }
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;

  std::string raw_public_key() const {
    std::string pk(32, '\0');
    std::size_t len = pk.size();
    EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(pk.data()), &len);
    return pk;
  }

  // The key file's text (not yet base64).
  std::string key_file(std::string_view algorithm = "Ed") const {
    return "untrusted comment: minisign public key\n" + b64(std::string(algorithm) + key_id_ + raw_public_key()) + "\n";
  }
  std::string public_key() const { return b64(key_file()); }

  struct Parts {
    std::string algorithm = "ED";
    std::string trusted_comment = "timestamp:1765800000\tfile:update.deb";
  };
  // The signature file's text (not yet base64).
  std::string signature_file(std::string_view data, const Parts& parts) const {
    std::string message(data);
    if (parts.algorithm == "ED") {
      unsigned char d[64];
      unsigned int len = 0;
      EVP_Digest(data.data(), data.size(), d, &len, EVP_blake2b512(), nullptr);
      message.assign(reinterpret_cast<char*>(d), len);
    }
    const std::string sig = sign(message);
    const std::string global = sign(sig + parts.trusted_comment);
    return "untrusted comment: signature from minisign secret key\n" + b64(parts.algorithm + key_id_ + sig) +
           "\ntrusted comment: " + parts.trusted_comment + "\n" + b64(global) + "\n";
  }
  std::string signature(std::string_view data, const Parts& parts) const { return b64(signature_file(data, parts)); }
  std::string signature(std::string_view data, std::string_view version) const {
    Parts p;
    p.trusted_comment += "\tversion:" + std::string(version);
    return signature(data, p);
  }

 private:
  std::string sign(std::string_view message) const {
    std::string sig(64, '\0');
    std::size_t len = sig.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return sig;
  }

  std::string key_id_;
  EVP_PKEY* key_ = nullptr;
};

// The update service for tests: a loopback HTTPS server that answers each
// path from a table (a path not in it: 404) and counts the requests per
// path. Clients trust it through ca_file().
class UpdateServer {
 public:
  UpdateServer() {
    server_.set_handler([this](const RecordedRequest& req) -> std::optional<ScriptedReply> {
      std::lock_guard l(m_);
      auto it = answers_.find(req.path);
      if (it == answers_.end()) return ScriptedReply::text(404, "");
      return it->second;
    });
  }

  void answer(const std::string& path, ScriptedReply reply) {
    std::lock_guard l(m_);
    answers_[path] = std::move(reply);
  }
  void answer(const std::string& path, int status, std::string body = "") {
    ScriptedReply r;
    r.status = status;
    r.body = std::move(body);
    answer(path, std::move(r));
  }
  void clear() {
    std::lock_guard l(m_);
    answers_.clear();
  }

  std::string url(std::string_view target) const { return server_.url(target); }
  std::string ca_file() const { return server_.ca_file().string(); }
  FakeHttpsServer& server() { return server_; }

  int hits(std::string_view path) const {
    int n = 0;
    for (const auto& r : server_.requests()) n += r.path == path ? 1 : 0;
    return n;
  }
  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  // An address where nobody answers (connection refused); the same port
  // for the server's whole life.
  std::string unreachable(std::string_view target) const {
    return "https://127.0.0.1:" + std::to_string(closed_port_) + std::string(target);
  }

 private:
  FakeHttpsServer server_;
  int closed_port_ = FakeHttpsServer::closed_port();
  mutable std::mutex m_;
  std::map<std::string, ScriptedReply> answers_;
};

// Stand-ins, first on PATH, for what an update's install runs: pkexec
// appends its arguments (one per line) to $dir/pkexec.args, keeps a copy of
// the package it was given (its last argument) as $dir/pkexec.deb and exits
// with the code in $dir/pkexec.exit (0 without); apt-get only answers that
// it is there; dpkg-query reports loop-keep installed at `version`.
inline void write_fake_pkexec(const std::filesystem::path& dir, std::string_view version = "1.27.0") {
  const auto script = dir / "pkexec";
  write_file(script,
             "#!/bin/sh\n"
             "d=$(dirname \"$0\")\n"
             "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/pkexec.args\"; last=$a; done\n"
             "[ -f \"$last\" ] && cp \"$last\" \"$d/pkexec.deb\"\n"
             "code=0; [ -f \"$d/pkexec.exit\" ] && code=$(cat \"$d/pkexec.exit\")\n"
             "[ \"$code\" = 0 ] || echo \"dpkg: error: stand-in failure $code\" >&2\n"
             "exit \"$code\"\n");
  write_file(dir / "apt-get", "#!/bin/sh\necho 'apt 2.6.1 (amd64)'\n");
  write_file(dir / "dpkg-query", "#!/bin/sh\nprintf 'install ok installed\\n%s\\n' '" + std::string(version) + "'\n");
  for (const char* name : {"pkexec", "apt-get", "dpkg-query"})
    std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
}

}  // namespace lk::test
