#pragma once
// Test support for the updater: a minisign signer over a key pair made
// afresh with OpenSSL, a transport that answers from a table and a
// stand-in pkexec.
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "agents/updater/transport.hpp"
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

// Answers each address from a table; an address not in it is unreachable.
class FakeTransport final : public updater::UpdateTransport {
 public:
  struct Answer {
    Answer(int s = 200, std::string b = "", std::string text = "")
        : status(s), body(std::move(b)), status_text(std::move(text)) {}
    int status;
    std::string body;
    std::string status_text;  // "<code> <unknown status code>" when empty
    bool over_limit = false;  // reports a body cut at the size limit
  };

  void answer(const std::string& url, Answer a) {
    std::lock_guard l(m_);
    answers_[url] = std::move(a);
  }
  void unreachable(const std::string& url) {
    std::lock_guard l(m_);
    answers_.erase(url);
  }

  Result<updater::TransportResponse> get(const updater::TransportRequest& req) override {
    std::unique_lock l(m_);
    requests_.push_back(req);
    ++hits_[req.url];
    if (on_get_) {
      auto hook = on_get_;
      l.unlock();
      hook(req);
      l.lock();
    }
    auto it = answers_.find(req.url);
    if (it == answers_.end()) return fail("error sending request for url (" + req.url + ")");
    updater::TransportResponse r;
    r.status = it->second.status;
    r.status_text = it->second.status_text.empty() ? std::to_string(r.status) + " <unknown status code>"
                                                   : it->second.status_text;
    if (r.status >= 200 && r.status <= 299) {
      r.body = it->second.body;
      r.body_over_limit = it->second.over_limit;
      if (req.limits.max_body_bytes != 0 && r.body.size() > req.limits.max_body_bytes) {
        r.body.resize(req.limits.max_body_bytes);
        r.body_over_limit = true;
      }
    }
    return Result<updater::TransportResponse>::success(std::move(r));
  }

  int hits(const std::string& url) const {
    std::lock_guard l(m_);
    auto it = hits_.find(url);
    return it == hits_.end() ? 0 : it->second;
  }
  std::vector<updater::TransportRequest> requests() const {
    std::lock_guard l(m_);
    return requests_;
  }
  // Called (without the table's lock) at the start of every request.
  void on_get(std::function<void(const updater::TransportRequest&)> hook) {
    std::lock_guard l(m_);
    on_get_ = std::move(hook);
  }

 private:
  mutable std::mutex m_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> hits_;
  std::vector<updater::TransportRequest> requests_;
  std::function<void(const updater::TransportRequest&)> on_get_;
};

// A stand-in for pkexec, first on PATH: appends its arguments (one per line)
// to $dir/pkexec.args, keeps a copy of the package it was given as
// $dir/pkexec.deb and exits with the code in $dir/pkexec.exit (0 without).
inline void write_fake_pkexec(const std::filesystem::path& dir) {
  const auto script = dir / "pkexec";
  write_file(script,
             "#!/bin/sh\n"
             "d=$(dirname \"$0\")\n"
             "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/pkexec.args\"; done\n"
             "[ -f \"$3\" ] && cp \"$3\" \"$d/pkexec.deb\"\n"
             "code=0; [ -f \"$d/pkexec.exit\" ] && code=$(cat \"$d/pkexec.exit\")\n"
             "[ \"$code\" = 0 ] || echo \"dpkg: error: stand-in failure $code\" >&2\n"
             "exit \"$code\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

}  // namespace lk::test
