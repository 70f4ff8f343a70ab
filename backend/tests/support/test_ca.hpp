#pragma once
// A certificate authority made at test time (never committed): a CA
// certificate and a server certificate it signed for 127.0.0.1, ::1 and
// localhost, as PEM files in a folder of the caller's.
#include <filesystem>

namespace lk::test {

struct TestCa {
  std::filesystem::path ca_file;    // what a client is told to trust
  std::filesystem::path cert_file;  // the server's certificate
  std::filesystem::path key_file;   // the server's private key

  // Throws std::runtime_error when OpenSSL fails.
  static TestCa create(const std::filesystem::path& dir);
};

}  // namespace lk::test
