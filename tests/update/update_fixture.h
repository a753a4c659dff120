// A scratch installation for the update tests: <root>/bin, data, html and
// icon, bin/html the installed link to ../html, the registry in the root,
// and a publisher's key pair made for the test (the public half installed
// as bin/update.pub, the secret half outside the root).
//
// An update is staged or served from a tree the test fills and signs
// (signTree), so every row of a test starts from a signed update and
// changes one thing.
#ifndef TESTS_UPDATE_UPDATE_FIXTURE_H
#define TESTS_UPDATE_UPDATE_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/registry/reg-store.h"
#include "tests/tqv-test-scratch.h"
#include "update/up-places.h"
#include "update/up-sign.h"
#include "update/up-tree.h"
#include "websupport/ws-reg.h"

namespace upfx {

namespace fs = std::filesystem;

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  fs::create_directories(fs::path(path).parent_path());
  unlink(path.c_str());
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

// Every entry below dir (links as their targets' text, files as mode and
// bytes, folders by name), leaving out the names given: what "nothing
// changed" compares.
inline std::map<std::string, std::string> treeState(const std::string& dir,
                                                    const std::vector<std::string>& leaveOut = {}) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // Relative by the text alone: fs::relative would resolve links.
  std::string prefix = dir.back() == '/' ? dir : dir + "/";
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string rel = it->path().string().substr(prefix.size());
    bool skip = false;
    for (const std::string& l : leaveOut) skip = skip || rel == l || rel.rfind(l + "/", 0) == 0;
    if (skip) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    struct stat st;
    lstat(it->path().c_str(), &st);
    if (S_ISLNK(st.st_mode)) {
      out[rel] = "link " + fs::read_symlink(it->path()).string();
    } else if (S_ISDIR(st.st_mode)) {
      out[rel] = "folder " + std::to_string(st.st_mode & 07777);
    } else {
      out[rel] = std::to_string(st.st_mode & 07777) + " " + readFile(it->path());
    }
  }
  return out;
}

inline void setText(const char* key, const char* name, const std::string& value) {
  ASSERT_EQ(SetRegValue(key, name, 1, value.c_str(), (uint32_t)value.size(), 0), 0);
}

inline std::string getText(const char* key, const char* name) {
  char buf[1024] = "";
  uint32_t type = 0, size = sizeof buf;
  if (GetRegValue(key, name, &type, buf, &size, 0) != 0) return "(none)";
  return std::string(buf, strnlen(buf, sizeof buf));
}

class UpdateRoot : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(scratchDir_.make("update"));
    scratch_ = scratchDir_.path();
    // A root whose path holds "bin" before the program folder's own: the
    // installation root is app_path's parent, never app_path cut at its
    // first "bin" (which would give ".../ro").
    root_ = scratch_ + "/robin/";
    for (const char* d : {"bin", "data", "html", "icon"}) fs::create_directories(root_ + d);
    fs::create_symlink("../html", root_ + "bin/html");
    reg_set_root(root_.c_str());
    reg_set_durable(0);
    secret_ = scratch_ + "/publisher.key";
    std::string why;
    ASSERT_TRUE(writeNewKeyPair(secret_, root_ + "bin/update.pub", &why)) << why;
    setText("SOFTWARE\\TQV", "app_path", root_ + "bin");
    setText("SOFTWARE\\TQV", "version", "1.0.5");
    setText("SOFTWARE\\TQV", "pline", "TQV");
    // The installation an update changes: one file it replaces, others
    // it leaves.
    writeFile(root_ + "bin/a", "old program a\n", 0755);
    writeFile(root_ + "bin/keep", "kept\n", 0755);
    writeFile(root_ + "html/index.html", "<p>old</p>\n");
  }
  void TearDown() override {
    reg_set_root(nullptr);
    scratchDir_.remove();
  }

  // A tree of the update's files (relative path -> bytes; a path under
  // bin/ is a program), signed for version.
  std::string makeUpdateTree(const std::map<std::string, std::string>& files, const std::string& version,
                             const std::string& product = "TQV", const std::string& name = "tree") {
    std::string tree = scratch_ + "/" + name;
    fs::remove_all(tree);
    fs::create_directories(tree);
    for (const auto& [path, bytes] : files) writeFile(tree + "/" + path, bytes, path.rfind("bin/", 0) == 0 ? 0755 : 0644);
    std::string why;
    EXPECT_TRUE(signTree(tree, secret_, product, version, &why)) << why;
    return tree;
  }

  // The tree staged as TQV-U leaves it: staging/ made anew, each file
  // 0600; the update's places.
  UpdatePlaces stageTree(const std::string& tree) {
    UpdatePlaces p = updatePlacesOf(root_);
    std::string why;
    EXPECT_TRUE(openUpdateFolder(p, &why)) << why;
    EXPECT_TRUE(freshStaging(p, &why)) << why;
    for (fs::recursive_directory_iterator it(tree), end; it != end; ++it) {
      if (!it->is_regular_file()) continue;
      std::string rel = fs::relative(it->path(), tree).generic_string();
      writeFile(p.staging() + "/" + rel, readFile(it->path()), 0600);
    }
    return p;
  }

  // The standard update: bin/a replaced, data/b and html/c.html added.
  std::map<std::string, std::string> standardFiles() const {
    return {{"bin/a", "new program a\n"}, {"data/b", "new data b\n"}, {"html/c.html", "<p>new c</p>\n"}};
  }

  // A second publisher's secret key, for signatures the installation
  // must refuse.
  std::string otherSecretKey() {
    std::string path = scratch_ + "/other.key";
    std::string why;
    if (!fs::exists(path)) {
      EXPECT_TRUE(writeNewKeyPair(path, scratch_ + "/other.pub", &why)) << why;
    }
    return path;
  }

  TqvScratchDir scratchDir_;
  std::string scratch_, root_, secret_;
};

}  // namespace upfx

#endif
