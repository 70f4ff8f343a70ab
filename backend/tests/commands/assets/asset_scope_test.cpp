#include "commands/assets/asset_scope.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/file_system.hpp"
#include "support/asset_address.hpp"
#include "support/data_home_fixture.hpp"
#include "support/result_text.hpp"
#include "support/temp_dir.hpp"

namespace lk::commands::assets {
namespace {
namespace fs = std::filesystem;

std::string encode(std::string_view path) { return lk::test::encode_asset_path(path); }

using lk::test::write_file;

// Everything the descriptor delivers from where the shell starts reading.
std::string drain(shell::AssetFile& f) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(f.fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(f.fd);
  f.fd = -1;
  return out;
}

TEST(AssetPathDecoding, DecodesOnceAndRefusesWhatNoFileCanBe) {
  struct Case {
    std::string encoded;
    std::string want;  // the decoded path, or the start of the error
    bool ok;
  };
  const Case cases[] = {
      {"%2Fhome%2Fu%2Fa%20b%23c%3Fd.gif", "/home/u/a b#c?d.gif", true},
      {"/plain/slashes.gif", "/plain/slashes.gif", true},
      {"%2Fcaf%C3%A9%2F%E6%97%A5.gif", "/caf\xC3\xA9/\xE6\x97\xA5.gif", true},
      {"%2fx%2e%2E%2f", "/x../", true},      // either case of hex digits
      {"%2Fx%252e%252e", "/x%2e%2e", true},  // decoded once, never twice
      {"%2Fa+b", "/a+b", true},              // not form encoding
      {"%2Fa%00b", "Asset path contains a NUL byte", false},
      {std::string("/a\0b", 4), "Asset path contains a NUL byte", false},
      {"%2Fa%", "Invalid percent escape", false},
      {"%2Fa%2", "Invalid percent escape", false},
      {"%2Fa%zz", "Invalid percent escape", false},
      {"%2Fa%g0", "Invalid percent escape", false},
      {"%2Fa%FF", "Asset path is not valid UTF-8", false},
      {"%2F%C0%AF", "Asset path is not valid UTF-8", false},     // overlong "/"
      {"%2F%ED%A0%80", "Asset path is not valid UTF-8", false},  // surrogate
      {"a%2Fb.gif", "Asset path is not absolute", false},
      {"%2e%2e%2Fetc", "Asset path is not absolute", false},
      {"", "Asset path is not absolute", false},
  };
  for (const auto& c : cases) {
    auto r = decode_asset_path(c.encoded);
    ASSERT_EQ(r.ok(), c.ok) << c.encoded << " -> " << r.error();
    if (c.ok) EXPECT_EQ(*r, c.want) << c.encoded;
    else EXPECT_EQ(r.error().rfind(c.want, 0), 0u) << c.encoded << " -> " << r.error();
  }
}

// The bytes are judged in order, so a path with two faults is refused for the
// first, and a broken escape is named by where its "%" stands in the address.
TEST(AssetPathDecoding, TheFirstFaultIsTheOneReported) {
  const std::pair<std::string, std::string> cases[] = {
      {"%2Fa%00%zz", "Asset path contains a NUL byte"},
      {"%2Fa%zz%00", "Invalid percent escape in asset path at byte 4"},
      {std::string("%2Fa\0%zz", 8), "Asset path contains a NUL byte"},
      {"%2F%FF%2", "Invalid percent escape in asset path at byte 6"},  // before the UTF-8 check
      {"a%", "Invalid percent escape in asset path at byte 1"},        // before the absoluteness check
      {"%00a", "Asset path contains a NUL byte"},
  };
  for (const auto& [encoded, error] : cases) {
    auto r = decode_asset_path(encoded);
    ASSERT_FALSE(r.ok()) << encoded;
    EXPECT_EQ(r.error(), error) << encoded;
  }
}

TEST(AssetContentType, ComesFromTheFirstBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"GIF87a....", "image/gif"},
      {"GIF89a", "image/gif"},
      {"GIF8", "application/octet-stream"},
      {std::string("RIFF\x10\0\0\0WEBPVP8X", 16), "image/webp"},
      {std::string("RIFF\x10\0\0\0AVI LIST", 16), "application/octet-stream"},
      {"RIFF", "application/octet-stream"},
      {"\x89PNG\r\n\x1a\n....", "image/png"},
      {"\x89PNG", "application/octet-stream"},
      {"\xff\xd8\xff\xe0", "image/jpeg"},
      {"\xff\xd8", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& [head, want] : cases) {
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    EXPECT_EQ(content_type_of(bytes), want) << head;
  }
}

const std::string kGif = std::string("GIF89a\x01\0\x01\0", 10) + "rest of a gif";
const std::string kWebp = std::string("RIFF\x0c\0\0\0WEBPVP8 ", 16) + "data";
const std::string kPng = "\x89PNG\r\n\x1a\nIHDR";

class AssetScope : public lk::test::TempDataHome {
 protected:
  void SetUp() override {
    TempDataHome::SetUp();
    lib_ = root_ / "lib" / "gifs";
    other_ = root_ / "lib" / "other";
    write_file(lib_ / "a.gif", kGif);
    write_file(lib_ / "sub" / "b.webp", kWebp);
    write_file(lib_ / "%2e%2e" / "odd.gif", kGif);  // a folder really named "%2e%2e"
    write_file(root_ / "lib" / "gifs-old" / "x.gif", kGif);
    write_file(root_ / "outside" / "secret.gif", kGif);
    write_file(other_ / "c.gif", kGif);
    fs::create_symlink(root_ / "outside" / "secret.gif", lib_ / "link-out.gif");
    fs::create_symlink(root_ / "outside", lib_ / "dir-out");
    fs::create_symlink(other_ / "c.gif", lib_ / "link-in.gif");
    ASSERT_EQ(::mkfifo((lib_ / "pipe.gif").c_str(), 0600), 0);
    write_file(data_ / "Loop Keep" / "previews" / "p.png", kPng);
    write_file(data_ / "LoopKeep" / "previews" / "q.png", kPng);
    write_file(data_ / "Loop Keep Dev" / "imports" / "r.gif", kGif);
    write_file(data_ / "Loop Keeper" / "x.gif", kGif);
  }

  fs::path lib_, other_;
};

TEST_F(AssetScope, ServesRegularFilesInsideTheScopeAndRefusesTheRest) {
  // A library folder that no longer exists is skipped; the others still count.
  const std::vector<std::string> folders = {(root_ / "gone").string(), lib_.string(), other_.string()};
  struct Case {
    std::string encoded;
    std::string want;  // content type, or the start of the error
    std::string body;  // expected bytes when served
  };
  const std::string L = lib_.string();
  const std::string D = data_.string();
  const Case cases[] = {
      {encode(L + "/a.gif"), "image/gif", kGif},
      {encode(L + "/sub/b.webp"), "image/webp", kWebp},
      {encode(L + "/sub/../a.gif"), "image/gif", kGif},
      {encode(L + "/link-in.gif"), "image/gif", kGif},  // into another library folder
      {encode(L + "/") + "%252e%252e" + encode("/odd.gif"), "image/gif", kGif},
      {encode(D + "/Loop Keep/previews/p.png"), "image/png", kPng},
      {encode(D + "/LoopKeep/previews/q.png"), "image/png", kPng},
      {encode(D + "/Loop Keep Dev/imports/r.gif"), "image/gif", kGif},
      {encode(L + "/../../outside/secret.gif"), "Path outside the asset scope", ""},
      {encode(L) + "%2F%2e%2e%2F%2e%2e" + encode("/outside/secret.gif"), "Path outside the asset scope", ""},
      {encode(root_.string() + "/lib/gifs-old/x.gif"), "Path outside the asset scope", ""},
      {encode(L + "/link-out.gif"), "Path outside the asset scope", ""},
      {encode(L + "/dir-out/secret.gif"), "Path outside the asset scope", ""},
      {encode(D + "/Loop Keeper/x.gif"), "Path outside the asset scope", ""},
      {encode("/"), "Path outside the asset scope", ""},
      {encode(L + "/pipe.gif"), "Not a regular file (a pipe)", ""},
      {encode(L + "/sub"), "Not a regular file (a folder)", ""},
      {encode(L + "/missing.gif"), "File missing", ""},
      {encode(L + "/a.gif/x"), "File missing", ""},
      {"a.gif", "Asset path is not absolute", ""},
  };
  for (const auto& c : cases) {
    auto r = answer_asset_request(c.encoded, folders);
    if (c.body.empty()) {
      ASSERT_FALSE(r.ok()) << c.encoded;
      EXPECT_EQ(r.error().rfind(c.want, 0), 0u) << c.encoded << " -> " << r.error();
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.encoded << " -> " << r.error();
    EXPECT_EQ(r->content_type, c.want) << c.encoded;
    EXPECT_EQ(r->size, static_cast<std::int64_t>(c.body.size())) << c.encoded;
    EXPECT_EQ(drain(*r), c.body) << c.encoded;
  }
}

// Folders that would open the whole disk, or the running system's memory,
// environment, settings and devices, to the pages are no scope, however
// written; so is a text the system would cut short (here to the library).
TEST_F(AssetScope, TheDiskRootTheKernelsFileSystemsAndCutPathsAreNoScope) {
  const fs::path secret = root_ / "outside" / "secret.gif";
  fs::create_symlink("/", root_ / "to-root");
  fs::create_symlink("/proc/self", root_ / "to-proc");
  const std::string cut = lib_.string() + std::string("\0/..", 4);
  // Each root also behind a dozen other folders (some there, most not),
  // where a request resolves the roots together rather than one by one.
  std::vector<std::string> others;
  for (int i = 0; i < 12; ++i) others.push_back((root_ / ("other-" + std::to_string(i))).string());
  fs::create_directories(others[3]);
  auto behind = [&](std::vector<std::string> roots) {
    roots.insert(roots.begin(), others.begin(), others.end());
    return roots;
  };
  struct Case {
    std::string root, request;
  } cases[] = {
      {"/", secret.string()},
      {"//", secret.string()},
      {"/./tmp/..", secret.string()},
      {(root_ / "to-root").string(), secret.string()},
      {"/proc", "/proc/self/environ"},
      {"/proc/self", "/proc/self/environ"},
      {(root_ / "to-proc").string(), "/proc/self/environ"},
      {"/sys", "/sys/kernel/uevent_seqnum"},
      {"/sys/kernel", "/sys/kernel/uevent_seqnum"},
      {cut, (lib_ / "a.gif").string()},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> roots = {c.root};
    auto file = resolve_in_scope(c.request, roots);
    EXPECT_FALSE(file.ok()) << c.root;
    EXPECT_EQ(file.error().rfind("Path outside the asset scope", 0), 0u) << c.root << ": " << file.error();
    EXPECT_EQ(answer_asset_request(encode(c.request), roots).error().rfind("Path outside the asset scope", 0), 0u)
        << c.root;
    EXPECT_FALSE(resolve_in_scope(c.request, behind(roots)).ok()) << c.root << " behind others";
  }
  // Paths through /proc name another folder for every process that reads
  // them: no scope, even while one names the library folder; nor is the
  // tmpfs at /sys/fs/cgroup, whose folders are the cgroup file systems.
  const fs::path before = fs::current_path();
  fs::current_path(lib_);
  struct Elsewhere {
    std::string root, request;
  } elsewhere[] = {
      {"/proc/self/cwd", (lib_ / "a.gif").string()},
      {"/proc/thread-self/cwd", (lib_ / "a.gif").string()},
      {"/proc/1/root", secret.string()},
      {"/sys/fs/cgroup", "/sys/fs/cgroup/unified/cgroup.procs"},
      {"/sys/fs/cgroup", "/sys/fs/cgroup/memory/cgroup.procs"},
  };
  for (const auto& c : elsewhere) {
    std::error_code ec;
    if (!fs::exists(c.request, ec)) continue;
    auto file = resolve_in_scope(c.request, std::vector<std::string>{c.root});
    EXPECT_FALSE(file.ok()) << c.root << " -> " << c.request;
  }
  fs::current_path(before);
  // The other folders still count beside them.
  const std::vector<std::string> with_library = {"/", "/proc", cut, lib_.string()};
  for (const auto& roots : {with_library, behind(with_library)}) {
    EXPECT_TRUE(resolve_in_scope((lib_ / "a.gif").string(), roots).ok());
    EXPECT_FALSE(resolve_in_scope(secret.string(), roots).ok());
  }
  // A library folder reached through a link counts behind the others too.
  fs::create_symlink(lib_, root_ / "lib-link");
  EXPECT_TRUE(resolve_in_scope((lib_ / "a.gif").string(), behind({(root_ / "lib-link").string()})).ok());
  // Relative roots never count, whatever the working folder.
  EXPECT_FALSE(resolve_in_scope((lib_ / "a.gif").string(), std::vector<std::string>{"."}).ok());
  EXPECT_FALSE(resolve_in_scope((lib_ / "a.gif").string(), behind({"."})).ok());
}

// /dev is a devtmpfs, whose statfs magic is that of any tmpfs: a file of
// the tmpfs mounted below it is served from that tmpfs as a library folder,
// never from /dev.
TEST_F(AssetScope, DevIsNoScopeAndATmpfsBelowItIs) {
  if (lk::files::kernel_file_system_of("/dev") != "devtmpfs" || lk::files::kernel_file_system_of("/dev/shm"))
    GTEST_SKIP() << "no devtmpfs at /dev with a tmpfs at /dev/shm here";
  lk::test::TempDir shm("lk-asset", "/dev/shm");
  write_file(shm.path() / "a.gif", kGif);
  const std::string request = (shm.path() / "a.gif").string();
  EXPECT_EQ(resolve_in_scope(request, std::vector<std::string>{"/dev"}).error().rfind("Path outside the asset scope", 0), 0u);
  EXPECT_TRUE(resolve_in_scope(request, std::vector<std::string>{shm.path().string()}).ok());
}

TEST_F(AssetScope, ErrorTextsStayOneLine) {
  auto r = answer_asset_request(encode(lib_.string() + "/new\nline.gif"), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().find('\n'), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("new\\x0aline.gif"), std::string::npos) << r.error();
}

TEST_F(AssetScope, TheHandlerFollowsTheLibraryAtEachRequest) {
  auto state = std::make_shared<AppState>(store::StoreAgent{std::nullopt}, store::default_library_snapshot(),
                                          ProviderList{});
  store::IndexedFolder folder;
  folder.path = lib_.string();
  state->library.lock()->indexed_folders.push_back(folder);
  auto handler = make_asset_file_handler(state);
  const std::string address = encode(lib_.string() + "/a.gif");
  const std::string other = encode(other_.string() + "/c.gif");

  auto served = handler(address);
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(drain(*served), kGif);
  EXPECT_FALSE(handler(other));  // not a library folder yet

  {
    auto library = state->library.lock();
    library->indexed_folders.clear();
    folder.path = other_.string();
    library->indexed_folders.push_back(folder);
  }
  auto refused = handler(address);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("Path outside the asset scope", 0), 0u) << refused.error();
  served = handler(other);
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(drain(*served), kGif);

  // Previews need no library folder; a bad address never reaches the library.
  served = handler(encode(data_.string() + "/Loop Keep/previews/p.png"));
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(served->content_type, "image/png");
  drain(*served);
  EXPECT_EQ(lk::test::error_of(handler("%2Fa%00")), "Asset path contains a NUL byte");
}

}  // namespace
}  // namespace lk::commands::assets
