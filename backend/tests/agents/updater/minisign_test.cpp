/*
 * Checks that an update is accepted only when key, signature, package and version fit together,
 * and that refusals carry the expected error text. verify_update takes the key and the signature
 * as base64 around a whole minisign text file, in which the key or signature line is base64 again.
 * Fixtures made by the real tool pin the format, while Signer makes keys and signatures at run
 * time for the cases the fixtures cannot cover.
 */
#include "agents/updater/minisign.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "agents/updater/base64.hpp"
#include "support/updater_support.hpp"

namespace lk::updater {
namespace {

using lk::test::b64;
using lk::test::read_file;
using lk::test::Signer;

std::string data(const char* name) { return read_file(std::string(LK_TEST_DATA_DIR) + "/" + name); }

// Made once with the minisign tool (see data/README.md).
TEST(Minisign, VerifiesTheToolsSignaturesInBothAlgorithms) {
  const std::string key = b64(data("fixture.pub"));
  const std::string package = data("fixture.deb");
  for (const char* sig : {"fixture.deb.ED.minisig", "fixture.deb.Ed.minisig"}) {
    EXPECT_TRUE(verify_update(key, b64(data(sig)), package, "1.27.0", false)) << sig;
    // With true the signature must name a version, so this also shows that the fixtures' trusted
    // comment does; the leading v of the announced version is ignored.
    EXPECT_TRUE(verify_update(key, b64(data(sig)), package, "v1.27.0", true)) << sig;
    auto s = read_signature(b64(data(sig)));
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->prehashed, std::string(sig).find(".ED.") != std::string::npos);
  }
}

// Changes the character at `offset` of line `line` (from 0) to another
// digit, or to another base64 symbol.
std::string alter_in_line(std::string text, int line, std::size_t offset) {
  // Each round moves `at` just past the next line break; the caller must pass a line and offset
  // that exist.
  std::size_t at = 0;
  for (int i = 0; i < line; ++i) at = text.find('\n', at) + 1;
  char& c = text[at + offset];
  // Each branch gives a different character, so the text really changes: A to B, 0 to 1, 7 to 0, +
  // to A. The results stay within the base64 alphabet.
  c = c == 'A' ? 'B' : (c >= '0' && c <= '9' ? (c == '0' ? '1' : '0') : 'A');
  return text;
}

TEST(Minisign, RefusesEveryAlteration) {
  const std::string key = b64(data("fixture.pub"));
  const std::string package = data("fixture.deb");
  for (const char* name : {"fixture.deb.ED.minisig", "fixture.deb.Ed.minisig"}) {
    const std::string sig = data(name);
    std::string flipped = package;
    flipped[flipped.size() / 2] ^= 0x20;
    EXPECT_EQ(verify_update(key, b64(sig), flipped, "1.27.0", false).error(), kVerificationError) << name;
    EXPECT_EQ(verify_update(key, b64(sig), "", "1.27.0", false).error(), kVerificationError) << name;
    // "trusted comment: timestamp:..." -> one digit of the timestamp changed.
    EXPECT_EQ(verify_update(key, b64(alter_in_line(sig, 2, 30)), package, "1.27.0", false).error(), kVerificationError)
        << name;
    // A bit of the signature itself (inside the base64, past the algorithm and key id).
    EXPECT_EQ(verify_update(key, b64(alter_in_line(sig, 1, 40)), package, "1.27.0", false).error(), kVerificationError)
        << name;
    // A fresh key with the fixture's key id still fails the cryptography.
    const auto fixture_key = read_public_key(key);
    ASSERT_TRUE(fixture_key);
    // Sharing the key id gets past the check for another key, so the signature itself has to fail.
    Signer same_id(std::string(fixture_key->key_id.begin(), fixture_key->key_id.end()));
    EXPECT_EQ(verify_update(same_id.public_key(), b64(sig), package, "1.27.0", false).error(), kVerificationError)
        << name;
  }
}

TEST(Minisign, ChecksTheKeyIdBeforeAnyCryptography) {
  Signer maker, other("\x01\x02\x03\x04\x05\x06\x07\x08");
  const std::string package = "!<arch>\ndebian-binary   ...";
  EXPECT_TRUE(verify_update(maker.public_key(), maker.signature(package, "1.27.0"), package, "1.27.0", false));
  // This signature would not verify under the maker's key either; getting kOtherKeyError instead
  // of kVerificationError shows that the ids are compared first.
  EXPECT_EQ(verify_update(maker.public_key(), other.signature(package, "1.27.0"), package, "1.27.0", false).error(),
            kOtherKeyError);
  EXPECT_EQ(verify_update(b64(data("fixture.pub")), maker.signature(package, "1.27.0"), package, "1.27.0", false)
                .error(),
            kOtherKeyError);
}

TEST(Minisign, NamesEachMalformedKeyOrSignature) {
  Signer s;
  const std::string package = "data";
  const std::string key = s.public_key();
  const std::string sig_file = s.signature_file(package, {});
  struct Case {
    const char* name;
    std::string key, sig, want;
  };
  // Each row spoils one side and leaves the other valid, so the error has a single cause. A fault
  // in the outer base64 keeps the decoder's own text, one in the inner line becomes
  // kMinisignEncodingError. The search for the trusted comment starts at 20 because "untrusted
  // comment: " in the first line contains the same words. Decoder texts give the character code
  // and an offset from 0: in `QUJD*` the * is code 42 at offset 4.
  const std::vector<Case> cases{
      {"key of another algorithm", b64(s.key_file("EX")), b64(sig_file), kKeyAlgorithmError},
      {"signature of another algorithm", key, s.signature(package, Signer::Parts{"Ex", "t"}), kSignatureAlgorithmError},
      {"key file of one line", b64("untrusted comment: x\n"), b64(sig_file), kMinisignEncodingError},
      {"key line too short", b64("untrusted comment: x\nRWQ=\n"), b64(sig_file), kMinisignEncodingError},
      {"key line not base64", b64("untrusted comment: x\n!!!!\n"), b64(sig_file), kMinisignEncodingError},
      {"key without comment line", b64(s.key_file().substr(s.key_file().find('\n') + 1)), b64(sig_file),
       kMinisignEncodingError},
      {"signature without trusted comment", key,
       b64(sig_file.substr(0, sig_file.find("trusted comment: ", 20)) + "other: x\nAAAA\n"), kMinisignEncodingError},
      {"signature cut short", key, b64(sig_file.substr(0, sig_file.find('\n', 60))), kMinisignEncodingError},
      {"empty key", "", b64(sig_file), kMinisignEncodingError},
      // The four texts of the base64 decoder, for the key and the signature.
      {"invalid symbol", "QUJD*", b64(sig_file), "Invalid symbol 42, offset 4."},
      {"invalid length", key, "QUJDR", "Invalid input length: 5"},
      {"invalid last symbol", "QR==", b64(sig_file), "Invalid last symbol 82, offset 1."},
      {"invalid padding", key, "QUJD=", "Invalid padding"},
      {"symbols after padding", "QQ==QQ==", b64(sig_file), "Invalid symbol 61, offset 2."},
      {"key not UTF-8", b64("\xff\xfe key"), b64(sig_file),
       "`" + b64("\xff\xfe key") +
           "` does not decode to text: expected a valid base64 string holding the contents of the signature file "
           "(\".sig\") that the packaging tool made"},
      {"signature not UTF-8", key, b64("\xc3("),
       "`" + b64("\xc3(") +
           "` does not decode to text: expected a valid base64 string holding the contents of the signature file "
           "(\".sig\") that the packaging tool made"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verify_update(c.key, c.sig, package, "1.27.0", false).error(), c.want) << c.name;
  }
}

TEST(Minisign, Base64AcceptsStandardTextWithOrWithoutPadding) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : std::vector<Case>{{"", ""}, {"QQ==", "A"}, {"QQ", "A"}, {"QUI=", "AB"}, {"QUI", "AB"},
                                         {"QUJD", "ABC"}, {"+/8=", "\xfb\xff"}}) {
    auto r = base64_decode(c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error();
    EXPECT_EQ(*r, c.out) << c.in;
  }
  // Padding must be complete or absent: QQ== and QQ pass, QQ= and QQ=== do not. A lone Q holds 6
  // bits, too few for a byte. The URL-safe symbol - and line breaks are refused.
  for (const char* bad : {"QQ=", "QQ===", "Q", "QUJDRQ=", "Q-==", "QQ\n=="}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(Minisign, ChecksTheSignedVersion) {
  struct Case {
    const char* comment;
    const char* announced;
    bool required;
    bool ok;
  };
  // Tabs separate the fields and the first version field counts, so the later 9.9.9 is ignored.
  // Field names are case-sensitive: Version: counts as no version, which passes unless one is
  // required. The leading v is forgiven for semantic versions only, so vbuild-7 does not match
  // build-7.
  const std::vector<Case> cases{
      {"timestamp:1\tversion:v1.27.0", "1.27.0", false, true},
      {"version:1.27.0\tfile:x", "v1.27.0", false, true},
      {"timestamp:1\tversion:1.27.1", "1.27.0", false, false},
      {"timestamp:1\tversion:1.27.0+1", "1.27.0", false, false},
      {"timestamp:1\tversion:1.27.0-rc.1", "1.27.0", false, false},
      {"timestamp:1\tversion:1.27.0\tversion:9.9.9", "1.27.0", false, true},
      {"timestamp:1\tfile:x", "1.27.0", false, true},
      {"timestamp:1\tfile:x", "1.27.0", true, false},
      {"timestamp:1\tVersion:1.27.1", "1.27.0", false, true},
      {"timestamp:1\tversion:build-7", "build-7", false, true},
      {"timestamp:1\tversion:vbuild-7", "build-7", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<bool>(check_signed_version(c.comment, c.announced, c.required)), c.ok) << c.comment;
  }
  EXPECT_EQ(check_signed_version("timestamp:1\tversion:1.27.1", "1.27.0", false).error(),
            "The update was signed for version 1.27.1 but the update endpoint announced version 1.27.0. The endpoint "
            "response may have been tampered with to force installing a different release.");
  EXPECT_EQ(check_signed_version("file:x", "1.27.0", true).error(),
            "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
            "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`.");

  // The version field is covered by the global signature.
  Signer s;
  // Key and signature fit the package and no version is required, yet a signed version that
  // differs from the announced one is still refused.
  EXPECT_FALSE(verify_update(s.public_key(), s.signature("p", "1.27.1"), "p", "1.27.0", false));
}

}  // namespace
}  // namespace lk::updater
