// The folder tree of the pickers over a scratch folder: what one level
// lists (Korean and markup names as data, no dot folders, no links), the
// child flags, the walk of a requested path, and the mount points left out.
#include <sys/stat.h>

#include "tests/pages/page-fixture.h"
#include "webserver/pages/folder-tree.h"
#include "webserver/pages/page-escape.h"

namespace {

using namespace pagetest;

class Tree : public PageWorld {
 protected:
  std::string top;
  void SetUp() override {
    PageWorld::SetUp();
    top = root + "/tree";
    for (const char* d : {"문서함/하위", "\"<x>&'%41", ".숨김/안", "숨김만/.a", "빈 폴더"})
      std::filesystem::create_directories(top + "/" + d);
    writeFile("tree/파일.txt", "x");
    symlink((top + "/문서함").c_str(), (top + "/링크").c_str());
    std::filesystem::create_directories(top + std::string("/bad\xff"));
  }
  // The answer of a GET, percent-decoded.
  int get(const std::string& path, const std::string& id, std::string* doc) {
    FakeConnection c;
    c.params = {{"cgi_mode", "8"}, {"ajax_mode", "1"}, {"open_item", path}, {"id", id}};
    int r = handleRunRequest(c, services);
    std::string out;
    for (size_t i = 0; i < c.body.size(); i++) {
      if (c.body[i] == '%' && i + 2 < c.body.size() + 0) {
        out += (char)strtol(c.body.substr(i + 1, 2).c_str(), nullptr, 16);
        i += 2;
      } else {
        out += c.body[i];
      }
    }
    *doc = out;
    return r;
  }
  std::string item(const char* child, const std::string& id, const std::string& text) {
    return "<item child=\"" + std::string(child) + "\" id=\"" + id + "\" text=\"" + text +
           "\"></item>";
  }
};

TEST_F(Tree, OneLevelListsItsFoldersAsData) {
  std::string doc;
  ASSERT_EQ(get(top + "/", "n\"7", &doc), 200);
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tree id=\"n&quot;7\">";
  ASSERT_EQ(doc.rfind(head, 0), 0u) << doc;
  EXPECT_NE(doc.find(item("1", top + "/문서함/", "문서함")), std::string::npos) << doc;
  EXPECT_NE(doc.find(item("0", top + "/&quot;&lt;x&gt;&amp;&apos;&#37;41/",
                          "&quot;&lt;x&gt;&amp;&apos;&#37;41")), std::string::npos) << doc;
  EXPECT_NE(doc.find(item("1", top + "/숨김만/", "숨김만")), std::string::npos) << doc;
  EXPECT_NE(doc.find(item("0", top + "/빈 폴더/", "빈 폴더")), std::string::npos) << doc;
  for (const char* absent : {"숨김\"", "링크", "파일", "bad"})
    EXPECT_EQ(doc.find(absent), std::string::npos) << absent;
  EXPECT_EQ(doc.substr(doc.size() - 7), "</tree>");
  // The same without the closing "/", and a level further down.
  std::string again;
  ASSERT_EQ(get(top, "n\"7", &again), 200);
  EXPECT_EQ(again, doc);
  ASSERT_EQ(get(top + "/문서함/", "x", &doc), 200);
  EXPECT_NE(doc.find(item("0", top + "/문서함/하위/", "하위")), std::string::npos) << doc;
  // Only hidden subfolders: a child flag, and nothing listed below.
  ASSERT_EQ(get(top + "/숨김만/", "x", &doc), 200);
  EXPECT_EQ(doc, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tree id=\"x\"></tree>");
}

// Folders too large for one read of their entries (32 KiB holds some 800
// of these names): a level of 1,500 folders comes whole and in order, and a
// subfolder among 3,000 files, or none among them, gives the child flag a
// small folder gives.
TEST_F(Tree, LevelsAndChildFlagsBeyondOneReadOfEntries) {
  const std::string wide = root + "/wide";
  const int kFolders = 1500, kFiles = 3000;
  for (int i = 0; i < kFolders; i++) std::filesystem::create_directories(wide + "/폴더 " + std::to_string(10000 + i));
  for (const char* last : {"/폴더 10000", "/폴더 10001"}) {
    for (int i = 0; i < kFiles; i++) writeFile("wide" + std::string(last) + "/f" + std::to_string(i), "");
  }
  std::filesystem::create_directories(wide + "/폴더 10000/zz 하위");
  std::string doc;
  ASSERT_EQ(get(wide + "/", "w", &doc), 200);
  size_t at = 0;
  for (int i = 0; i < kFolders; i++) {
    std::string name = "폴더 " + std::to_string(10000 + i);
    at = doc.find(item(i == 0 ? "1" : "0", wide + "/" + name + "/", name), at);
    ASSERT_NE(at, std::string::npos) << name;
  }
  EXPECT_EQ(hasNoSubfolder(wide + "/폴더 10000"), 0);
  EXPECT_EQ(hasNoSubfolder(wide + "/폴더 10001"), 1);
}

TEST_F(Tree, TheTopAndPathsNoTreeHandsOut) {
  std::string doc;
  ASSERT_EQ(get("", "0", &doc), 200);
  EXPECT_EQ(doc, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tree id=\"0\">" +
                     item("1", "/", "/") + "</tree>");
  ASSERT_EQ(get("/", "0", &doc), 200);
  EXPECT_EQ(doc.find("id=\"/proc/\""), std::string::npos);
  EXPECT_EQ(doc.find("id=\"/sys/\""), std::string::npos);
  const std::string empty = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tree id=\"i\"></tree>";
  for (std::string p : {top + "/.숨김/", top + "/링크/", top + "/../tree/", top + "//문서함/",
                        top + "/파일.txt/", std::string("c:\\"), top + "/없음/",
                        std::string("/proc/self/")}) {
    ASSERT_EQ(get(p, "i", &doc), 200) << p;
    EXPECT_EQ(doc, empty) << p;
  }
  EXPECT_EQ(get("/" + std::string(PATH_MAX, 'a'), "i", &doc), 403);
  EXPECT_EQ(get("/", std::string(PATH_MAX + 1, 'i'), &doc), 403);
  EXPECT_EQ(hasNoSubfolder(top + "/빈 폴더"), 1);
  EXPECT_EQ(hasNoSubfolder(top + "/숨김만"), 0);
}

TEST_F(Tree, PseudoAndRemovableMountsAreLeftOutNetworkMountsKept) {
  const std::string mountinfo =
      "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
      "23 1 0:22 / /home/u/my\\040disk rw - ext4 /dev/sda2 rw\n"
      "24 1 0:44 / /mnt/share rw - nfs4 srv:/x rw\n"
      "25 1 0:45 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
      "26 1 0:46 / /tmp rw - tmpfs tmpfs rw\n";
  EXPECT_TRUE(isLeftOutMount(mountinfo, "/proc"));
  EXPECT_TRUE(isLeftOutMount(mountinfo, "/run/user/1000/gvfs"));
  EXPECT_FALSE(isLeftOutMount(mountinfo, "/mnt/share"));
  EXPECT_FALSE(isLeftOutMount(mountinfo, "/tmp"));
  EXPECT_FALSE(isLeftOutMount(mountinfo, "/home/u/my disk"));
  EXPECT_FALSE(isLeftOutMount(mountinfo, "/home"));
}

// Without a shared server configured its tree is not asked for.
TEST_F(Tree, TheSharedServersTreeNeedsItsAddress) {
  FakeConnection c;
  c.params = {{"cgi_mode", "8"}, {"ajax_mode", "1"}, {"connect", "1"}, {"open_item", "/"}};
  EXPECT_EQ(handleRunRequest(c, services), 200);
  EXPECT_EQ(c.body, "error01");
}

}  // namespace
