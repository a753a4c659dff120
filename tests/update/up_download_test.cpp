// One file of an update fetched into staging: exactly its listed bytes,
// hashed as written, in a file made anew below staging that no link can
// lead out of, within the run's bytes and time.
#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "sys/sy-clock.h"
#include "tests/update/update_fixture.h"
#include "tests/websupport/ws-test-server.h"
#include "update/up-download.h"
#include "update/up-places.h"
#include "update/up-sign.h"

namespace {

using namespace upfx;

// Drives fetchToStaging against a local test server and checks both its result and what it leaves
// on disk. The answers built here carry a Content-Length that fits their body, so a mismatch in a
// test lies between the body and the size passed as listed. The fixture opens the update folder
// before it makes staging inside it, and passes one budget_ to the fetches, which tests read
// afterwards or cut short beforehand. The last test leaves downloads aside and checks which kinds
// of update folder openUpdateFolder accepts.
std::string sized(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Hashes with libsodium in one call, so the digest fetchToStaging builds as it writes is checked
// against an independent result.
std::string sha256Hex(const std::string& bytes) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, (const unsigned char*)bytes.data(), bytes.size());
  return hexText(d, sizeof d);
}

class UpdateDownload : public UpdateRoot {
 protected:
  void SetUp() override {
    UpdateRoot::SetUp();
    // The resolver is set through a global function, so TearDown has to clear it or later tests in
    // this process would resolve through the test's.
    WsSetResolver(test_resolver);
    places_ = updatePlacesOf(root_);
    std::string why;
    ASSERT_TRUE(openUpdateFolder(places_, &why)) << why;
    ASSERT_TRUE(freshStaging(places_, &why)) << why;
    budget_ = DownloadBudget::forRun();
  }
  void TearDown() override {
    WsSetResolver(nullptr);
    UpdateRoot::TearDown();
  }
  bool fetch(const std::string& urlPath, const std::string& path, int64_t listed, StagedFile* out,
             UpdateRefusal* no) {
    return fetchToStaging(server_.base() + urlPath, places_.staging(), path, listed, &budget_, out, no);
  }

  TestServer server_{"127.0.0.2"};
  UpdatePlaces places_;
  DownloadBudget budget_;
};

TEST_F(UpdateDownload, TheListedBytesAreStagedPrivatelyWithTheirDigest) {
  std::string body;
  // Numbered lines make each part of the body different, so a lost or repeated piece changes the
  // digest. The loop ends at exactly 200000 bytes: 48890 for 0 to 9999, then 25185 numbers of 6
  // bytes each.
  for (int i = 0; body.size() < 200000; i++) body += std::to_string(i) + "\n";
  server_.on("/file", {sized(body)});
  StagedFile f;
  UpdateRefusal no;
  ASSERT_TRUE(fetch("/file", "bin/sub/a", (int64_t)body.size(), &f, &no)) << no.logLine();
  EXPECT_EQ(f.size, (int64_t)body.size());
  EXPECT_EQ(f.sha256, sha256Hex(body));
  EXPECT_EQ(readFile(places_.staging() + "/bin/sub/a"), body);
  struct stat st;
  ASSERT_EQ(stat((places_.staging() + "/bin/sub/a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((places_.staging() + "/bin/sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(budget_.bytesLeft, kUpdateMaxBytes - (int64_t)body.size());
}

TEST_F(UpdateDownload, AnythingButTheListedFileInAPrivateNewPlaceFails) {
  server_.on("/ten", {sized("0123456789")});
  // Listed as 0 bytes below, so the empty body has the right size and only the 404 status can make
  // the fetch fail.
  server_.on("/missing", {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"});
  struct Row {
    const char* what;
    const char* urlPath;
    std::string path;
    int64_t listed;
    std::function<void()> prepare;
  } rows[] = {
      {"a body longer than listed", "/ten", "bin/a", 9, [] {}},
      {"a body shorter than listed", "/ten", "bin/a", 11, [] {}},
      {"no such file on the server", "/missing", "bin/a", 0, [] {}},
      {"a file already staged", "/ten", "bin/a", 10, [&] { writeFile(places_.staging() + "/bin/a", "planted", 0600); }},
      {"a staging folder that is a link", "/ten", "data/x/b", 10,
       [&] {
         fs::create_directories(places_.staging() + "/data");
         // The link leads to the installation's own data folder; a fetch that followed it would
         // create data/b there, which the tree comparison below shows.
         fs::create_symlink(root_ + "data", places_.staging() + "/data/x");
       }},
      {"past the run's bytes", "/ten", "bin/a", 10, [&] { budget_.bytesLeft = 9; }},
      {"past the run's time", "/ten", "bin/a", 10, [&] { budget_.deadlineMs = sy_clock_ms() - 1; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string why;
    ASSERT_TRUE(freshStaging(places_, &why)) << why;
    // Rows lower the budget or plant files, so both staging and budget are made anew before
    // prepare changes them.
    budget_ = DownloadBudget::forRun();
    row.prepare();
    auto rootBefore = treeState(root_, {"update", "registry"});
    StagedFile f;
    UpdateRefusal no;
    EXPECT_FALSE(fetch(row.urlPath, row.path, row.listed, &f, &no));
    EXPECT_EQ(no.check, kCheckFetch);
    EXPECT_NE(no.logLine().find(row.path), std::string::npos) << no.logLine();
    // Nothing reached the installation through a link.
    EXPECT_EQ(treeState(root_, {"update", "registry"}), rootBefore);
  }
}

}  // namespace

namespace {

using namespace upfx;

class UpdateFolder : public UpdateRoot {};

TEST_F(UpdateFolder, OnlyThisUsersPrivateRealFolderIsUsed) {
  const std::string folder = root_ + "update";
  struct Row {
    const char* what;
    std::function<void()> make;
    bool ok;
  } rows[] = {
      {"missing: made 0700", [] {}, true},
      {"this user's, 0700", [&] { fs::create_directories(folder), chmod(folder.c_str(), 0700); }, true},
      {"open to the others", [&] { fs::create_directories(folder), chmod(folder.c_str(), 0755); }, false},
      {"a link to a private folder",
       [&] {
         // The target is this user's and 0700, so only the link itself is a reason to refuse it.
         fs::create_directories(scratch_ + "/elsewhere");
         chmod((scratch_ + "/elsewhere").c_str(), 0700);
         fs::create_symlink(scratch_ + "/elsewhere", folder);
       },
       false},
      {"a file", [&] { writeFile(folder, "x", 0600); }, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // remove_all deletes a link and not what it points to, so elsewhere survives for the check at
    // the end.
    fs::remove_all(folder);
    r.make();
    UpdatePlaces p = updatePlacesOf(root_);
    std::string why;
    EXPECT_EQ(openUpdateFolder(p, &why), r.ok) << why;
    if (r.ok) {
      struct stat st;
      ASSERT_EQ(lstat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    } else {
      EXPECT_NE(why.find("private folder"), std::string::npos) << why;
    }
  }
  // Another user's folder, where the test can make one.
  if (geteuid() == 0) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    chmod(folder.c_str(), 0700);
    // Giving a folder away needs root, which is why this case runs only then; mode 0700 leaves the
    // owner as the only thing wrong.
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    std::string why;
    EXPECT_FALSE(openUpdateFolder(updatePlacesOf(root_), &why));
  }
  EXPECT_TRUE(fs::is_empty(scratch_ + "/elsewhere"));
}

}  // namespace
