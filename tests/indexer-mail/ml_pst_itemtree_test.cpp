// pstread's index of libpff's item tree (indexer/mail/pstread/ps-itemtree.h):
// a walk through it gives exactly what a walk through libpff's own
// searches gives (the fault-mode build's plain-tree), on writer PSTs of
// several shapes and on truncated and byte-flipped copies; and opening a
// file and listing its folders cost searches linear in its messages,
// where libpff's own walk the tree built so far for each node.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/indexer-mail/pst-fixture.h"

namespace {

class PstItemTree : public PstFiles {
 protected:
  void SetUp() override {
    PstFiles::SetUp();
    setPstProgramForTests(PSTREAD_FAULTS_PROGRAM);
  }
  // The walk of the file through libpff's searches and through the index.
  void expectSameWalks(const std::string& path, const std::string& what) {
    setPstFiles(path);
    clearOutlookStoreCache();
    setenv("TQV_PST_FAULT", "plain-tree", 1);
    std::string plain = walkText(false);
    unsetenv("TQV_PST_FAULT");
    clearOutlookStoreCache();
    std::string indexed = walkText(false);
    EXPECT_EQ(indexed, plain) << what;
  }
  void write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

TEST_F(PstItemTree, WalksAreThoseOfLibpffsOwnSearches) {
  PstStore deep;
  deep.displayName = "Deep";
  PstFolder* at = nullptr;
  for (int depth = 0; depth < 12; depth++) {
    PstFolder f = pstFolder("Level " + std::to_string(depth), std::string("IPF.Note"), 2);
    if (at == nullptr) {
      deep.folders.push_back(f);
      at = &deep.folders.back();
    } else {
      at->children.push_back(f);
      at = &at->children.back();
    }
  }
  struct Shape {
    const char* what;
    PstStore store;
  };
  std::vector<Shape> shapes = {{"reference", referencePst()},
                               {"one folder of 300", pstOfSize(1, 300)},
                               {"40 folders of 3", pstOfSize(40, 3)},
                               {"a chain of 12 folders", deep}};
  PstStore permuted = referencePst();
  permuted.permute = true;
  shapes.push_back({"reference, permuted", permuted});
  for (const Shape& s : shapes) {
    expectSameWalks(pst("shape.pst", s.store), s.what);
    if (HasFailure()) return;
  }
  // What libpff makes of damaged copies (parts of the tree missing, nodes
  // under parents that are not there) is the same through the index.
  for (bool permute : {false, true}) {
    PstStore s = referencePst();
    s.permute = permute;
    std::string original = readFile(pst("source.pst", s));
    std::vector<std::string> copies;
    for (size_t cut : {size_t(0x4400), size_t(0x4800), original.size() / 2, original.size() - 512})
      copies.push_back(original.substr(0, cut));
    for (size_t at = 0; at < original.size(); at += 7919) {
      std::string flipped = original;
      flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
      copies.push_back(flipped);
    }
    for (size_t i = 0; i < copies.size(); i++) {
      write(dir_ + "/damaged.pst", copies[i]);
      expectSameWalks(dir_ + "/damaged.pst", "copy " + std::to_string(i) + (permute ? ", permuted" : ""));
      if (HasFailure()) return;
    }
  }
}

// The numbers after those names in a text (0 for a name not there).
std::vector<uint64_t> numbersOf(const std::string& text, std::initializer_list<const char*> names) {
  std::vector<uint64_t> out;
  for (const char* name : names) {
    size_t at = text.find(name);
    out.push_back(at == std::string::npos ? 0 : strtoull(text.c_str() + at + strlen(name), nullptr, 10));
  }
  return out;
}

TEST_F(PstItemTree, OpeningAndListingSearchLinearly) {
  const int kFolders = 2, kPerFolder = 1500, kMessages = kFolders * kPerFolder;
  setPstFiles(pst("sized.pst", pstOfSize(kFolders, kPerFolder)));
  setenv("TQV_PST_FAULT", "tree-counts", 1);
  OutlookReader r;
  r.BeginStores();
  std::string store, sid, name, path, fid, parent, mid, last;
  ASSERT_EQ(r.NextStore(&store, &sid), 0);
  ASSERT_EQ(r.BeginFolders(), 0);
  size_t listed = 0;
  std::string text;
  while (r.NextFolder(&name, &path, &fid, &parent) == 0) {
    ASSERT_EQ(r.BeginMessages(), 0);
    while (r.NextMessage(&mid) == 0) {
      listed++;
      last = mid;
    }
    r.EndMessages();
    // The counts so far, as READ answers them in this mode.
    OutlookMail m;
    ASSERT_EQ(r.ReadMailById(last, &m, 5), 1);
    text = r.GetErrorText();
  }
  ASSERT_EQ(listed, static_cast<size_t>(kMessages));
  std::vector<uint64_t> c = numbersOf(text, {"indexed=", "library=", "appended="});
  // Each message's parent is found once as the tree is built and once as
  // its folder is listed, from the index; libpff's own searches for the
  // same (some n * n / 4 nodes visited) are not made.
  EXPECT_GE(c[0], static_cast<uint64_t>(2 * kMessages)) << text;
  EXPECT_LT(c[1], static_cast<uint64_t>(kMessages)) << text;
  // Every node came in after its last sibling (the writer's ids ascend).
  EXPECT_GE(c[2], static_cast<uint64_t>(kMessages)) << text;
  r.EndFolders();
  r.EndStores();
}

// The block checksum pstread computes in libpff's place: libpff calls it
// as it opens and reads a file, and it gives libpff's own value for every
// size, start and alignment of the sweep.
TEST_F(PstItemTree, TheBlockChecksumIsLibpffsOwn) {
  PstStore s = pstOfSize(1, 20);
  PstWritten w;
  setPstFiles(pst("crc.pst", s, &w));
  setenv("TQV_PST_FAULT", "crc-check", 1);
  OutlookReader r;
  ASSERT_TRUE(openFolder(r, "Folder 0"));
  OutlookMail m;
  ASSERT_EQ(r.ReadMailById(pstEntryIdHex(s, w.messageNids["Folder 0"][3]), &m, 5), 1);
  std::vector<uint64_t> c = numbersOf(r.GetErrorText(), {"calls=", "compared=", "differing="});
  EXPECT_GT(c[0], 0u) << r.GetErrorText();
  EXPECT_GT(c[1], 1000u) << r.GetErrorText();
  EXPECT_EQ(c[2], 0u) << r.GetErrorText();
  r.EndFolders();
  r.EndStores();
}

}  // namespace
