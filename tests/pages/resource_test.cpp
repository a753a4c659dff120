// Page scripts and strings kept as resource files, and the temporary files
// of the toolkit: a private folder, fresh names, and removal of this
// process's own files only.
#include <dirent.h>
#include <sys/stat.h>

#include "tests/pages/page-fixture.h"
#include "webserver/pages/page-base.h"
#include "webserver/pages/page-resource.h"

namespace {

using namespace pagetest;

// The tests call runResourceScript on the page themselves, so Run has nothing to do and just
// returns 0.
class ScriptPage : public PageBase {
 public:
  int Run(char*) override { return 0; }
};

// Points XDG_RUNTIME_DIR below the test's own root, so the default temporary folder lands in the
// fixture's tree and the tests can list and check it.
class Resources : public PageWorld {
 protected:
  // Init receives pointers to store and rec; as they are declared before page, they are destroyed
  // after it.
  QCgi store;
  RequestRecord rec;
  ScriptPage page;
  char errbuf[PAGE_ERRBUF_SIZE] = "";
  void SetUp() override {
    PageWorld::SetUp();
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    mkdir((root + "/run").c_str(), 0700);
    page.bindServices(services);
    // A fatal failure here makes gtest skip the test body, but TearDown still runs.
    ASSERT_EQ(page.Init(errbuf, &store, &rec, 0), 0);
  }
  void TearDown() override {
    // The page exits while its runtime folder and the fixture's tree still stand; the base
    // teardown comes last.
    page.Exit(errbuf);
    unsetenv("XDG_RUNTIME_DIR");
    PageWorld::TearDown();
  }
  // Type and number form the path: ("NBWC", 7) is written to res/NBWC/7 below root.
  void addResource(const std::string& type, int n, const std::string& text) {
    std::filesystem::create_directories(root + "/res/" + type);
    writeFile("res/" + type + "/" + std::to_string(n), text);
  }
  // The error_code overload gives an empty list for a folder that does not exist instead of
  // throwing, so an empty result alone does not prove that the folder is there.
  std::vector<std::string> files(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename());
    return out;
  }
};

TEST_F(Resources, ScriptResourceRendersFromItsOwnFile) {
  addResource("NBWC", 7, "hello <%= encodeHtml(@who) %>");
  store.put("who", "<kim>");
  ASSERT_EQ(page.runResourceScript(errbuf, 7), 0) << errbuf;
  EXPECT_EQ(page.getPageText(), "hello &lt;kim&gt;");
  // No copy of it was written anywhere.
  for (const std::string& f : files(root)) EXPECT_NE(f.rfind("tmp_", 0), 0u) << f;
  EXPECT_TRUE(files(root + "/run").empty() || files(root + "/run/pagetmp").empty());
}

TEST_F(Resources, MissingOrBrokenScriptsSayWhy) {
  // No NBWC folder exists yet; after resource 4 is added the folder does, and the missing number 5
  // still gives the same message.
  EXPECT_EQ(page.runResourceScript(errbuf, 3), -1);
  EXPECT_STREQ(errbuf, "cannot load resource.(code:2)");
  addResource("NBWC", 4, "x");
  EXPECT_EQ(page.runResourceScript(errbuf, 5), -1);
  EXPECT_STREQ(errbuf, "cannot load resource.(code:2)");
  EXPECT_EQ(page.runResourceScript(errbuf, -1), -1);
  EXPECT_STREQ(errbuf, "cannot load resource.(code:22)");
  // This resource loads but its loop is unfinished, so the message changes from loading to
  // running.
  addResource("NBWC", 6, "<% while ( %>");
  EXPECT_EQ(page.runResourceScript(errbuf, 6), -1);
  EXPECT_STREQ(errbuf, "cannot run qsp script.(C6589)");
  // A resource type cannot name a path of its own.
  ResourceModule m;
  loadLibrary(errbuf, &m, "TQVR.dll");
  std::string data;
  for (const char* type : {"../NBWC", "NBWC/..", "", "a b"}) {
    EXPECT_EQ(resourcePath(m, 4, type), "") << type;
    EXPECT_EQ(loadResourceData(errbuf, &data, m, 4, type), -1) << type;
  }
  // The same module and number load under the plain type, so the refusals above are due to the
  // type text.
  EXPECT_EQ(loadResourceData(errbuf, &data, m, 4, "NBWC"), 0);
  EXPECT_EQ(data, "x");
}

TEST_F(Resources, StringResources) {
  addResource("STRING", 12, "\xB0\xA1 first line\nsecond");
  char buf[64];
  // Only the first line is returned: two bytes for the leading character plus 11 for " first line"
  // make 13, without the newline.
  EXPECT_EQ(loadResourceString(errbuf, buf, sizeof buf, "TQVR.dll", 12), 13);
  EXPECT_STREQ(buf, "\xB0\xA1 first line");
  // Room for 4 leaves 3 bytes and the terminator: the two-byte character and the space.
  EXPECT_EQ(loadResourceString(errbuf, buf, 4, "TQVR.dll", 12), 3);
  EXPECT_STREQ(buf, "\xB0\xA1 ");
  // Emptied so that the message checked next must come from the call with size 0.
  errbuf[0] = 0;
  EXPECT_EQ(loadResourceString(errbuf, buf, 0, "TQVR.dll", 12), 0);
  EXPECT_STREQ(errbuf, "error: cannot load string.(C4429)(code:22)");
  EXPECT_EQ(loadResourceString(errbuf, buf, sizeof buf, "TQVR.dll", 13), 0);
  EXPECT_STREQ(errbuf, "error: cannot load string.(C4429)(code:2)");
}

TEST_F(Resources, TemporaryFilesArePrivateFreshAndOnlyOursAreRemoved) {
  std::string a, b;
  ASSERT_EQ(writeTempFile(errbuf, "one", 3, nullptr, &a), 0) << errbuf;
  ASSERT_EQ(writeTempFile(errbuf, "two", 3, nullptr, &b), 0) << errbuf;
  EXPECT_NE(a, b);
  const std::string folder = root + "/run/tqv/pagetmp";
  // A null folder argument selects this default folder; rfind from position 0 tests for a prefix.
  EXPECT_EQ(a.rfind(folder + "/tmp_", 0), 0u) << a;
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(b);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "two");
  // Files of others, even with the same prefix beside ours, stay.
  writeFile("tmp_planted", "x");
  { std::ofstream(folder + "/tmp_other") << "x"; }
  EXPECT_EQ(removeTempFile(errbuf, (folder + "/tmp_other").c_str()), -1);
  EXPECT_STREQ(errbuf, "cannot delete file.(C5549)");
  EXPECT_EQ(removeTempFile(errbuf, a.c_str()), 0);
  // The same path cannot be removed twice; the second call reports failure.
  EXPECT_EQ(removeTempFile(errbuf, a.c_str()), -1);
  // Only b is left to remove by now, and the foreign file in the same folder does not make the
  // call fail.
  EXPECT_EQ(removeTempFiles(errbuf), 0);
  EXPECT_FALSE(std::filesystem::exists(b));
  EXPECT_TRUE(std::filesystem::exists(folder + "/tmp_other"));
  EXPECT_TRUE(std::filesystem::exists(root + "/tmp_planted"));
  // A folder others may write to is refused.
  std::filesystem::create_directories(root + "/open");
  // Set explicitly because the umask may have taken write permission from the new folder.
  chmod((root + "/open").c_str(), 0777);
  std::string c;
  EXPECT_EQ(writeTempFile(errbuf, "x", 1, (root + "/open").c_str(), &c), -1);
  EXPECT_TRUE(files(root + "/open").empty());
  // A resource extracted to a file and removed again.
  addResource("NBWC", 1, "script");
  ResourceModule m;
  loadLibrary(errbuf, &m, "TQVR.dll");
  ASSERT_EQ(extractResourceToTempFile(errbuf, &c, m, 1, "NBWC", nullptr), 0);
  EXPECT_EQ(removeTempFile(errbuf, c.c_str()), 0);
  // Number 2 was never added, so extraction fails with the loader's own message.
  EXPECT_EQ(extractResourceToTempFile(errbuf, &c, m, 2, "NBWC", nullptr), -1);
  EXPECT_STREQ(errbuf, "cannot load resource.(code:2)");
}

}  // namespace
