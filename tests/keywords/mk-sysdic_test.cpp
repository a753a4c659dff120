/*
 * Checks how the system dictionary is found, loaded and refused, using a small good file and
 * changed copies of it. The first tests write the bytes to a folder and load them from there,
 * comparing the return code and the message. The last test parses changed bytes straight from
 * memory and searches whatever is accepted, so that a damaged structure which passes the checks is
 * also exercised. A byte near the end of the file switches the CRC check off, which lets a case
 * reach the structure checks behind it.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "keywords/mk-lookup.h"
#include "keywords/mk-sysdic.h"
#include "mk_dicfile.h"
#include "sys/sy-bytes.h"

namespace {

std::vector<uint8_t> fixture() { return mkt::read_bytes(mkt::fixture_dir("small") + "k0llf.dat"); }

// Loads on construction and frees only after a load that returned 0, since a refused one leaves
// nothing for the caller to free. A copy would free the same dictionary twice.
struct Load {
  mardok_system_dic d;
  char msg[1024];
  int rc;
  explicit Load(const std::string& dir) { rc = mardok_load_dictionaries(&d, msg, dir.c_str()); }
  ~Load() {
    if (rc == 0) mardok_free_dictionaries(&d);
  }
};

int load_bytes(const std::vector<uint8_t>& b, std::string* msg = nullptr) {
  mkt::DataFolder folder("mk-sysdic-case");
  std::string dir = folder.path();
  mkt::write_bytes(dir + "k0llf.dat", b);
  Load l(dir);
  if (msg) *msg = l.msg;
  if (l.rc == 0) {
    EXPECT_EQ(l.d.fd, -1);  // the file is closed once loaded
  }
  return l.rc;
}

// Sets the i-th 32-bit field of the header; field 6 is bytes 24 to 27.
void put32(std::vector<uint8_t>& b, int i, int32_t v) { sy_put_le32(b.data() + 4 * i, (uint32_t)v); }

}  // namespace

TEST(MkSysDic, FindsTheFileByName) {
  std::vector<uint8_t> good = fixture();
  ASSERT_GT(good.size(), 1000u);
  // One hundred bytes hold the whole header but not the sections, so this file is refused with -9,
  // not with the -1 of a file cut inside its header.
  std::vector<uint8_t> bad(good.begin(), good.begin() + 100);
  mkt::DataFolder folder("mk-sysdic-names");
  std::string dir = folder.path();
  {
    Load none(dir);
    EXPECT_EQ(none.rc, -5);
    EXPECT_EQ(std::string(none.msg), "cannot find '" + dir + "k0llf.dat'.");
  }
  mkt::write_bytes(dir + "k0llb.dat", good);
  {
    Load only_b(dir);
    EXPECT_EQ(only_b.rc, 0) << only_b.msg;
  }
  // The good k0llb.dat is still there, so the -9 below can only come from k0llf.dat having been
  // chosen.
  mkt::write_bytes(dir + "k0llf.dat", bad);  // with both, k0llf.dat is the one read
  {
    Load both(dir);
    EXPECT_EQ(both.rc, -9);
  }
  mkt::write_bytes(dir + "k0llf.dat", good);
  std::string no_slash = dir.substr(0, dir.size() - 1);
  Load with(dir), without(no_slash);
  EXPECT_EQ(with.rc, 0);
  EXPECT_EQ(without.rc, 0);
  // A folder given without its final slash ends up as the same stored path.
  EXPECT_STREQ(with.d.data_path, without.d.data_path);
}

TEST(MkSysDic, HeaderAndTrailerChecks) {
  const std::vector<uint8_t> good = fixture();
  std::string msg;
  ASSERT_EQ(load_bytes(good, &msg), 0) << msg;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int rc;
    const char* site;
  };
  std::vector<Case> cases;
  // Each case changes its own copy, so good stays whole for the next one.
  auto with = [&](auto change) {
    std::vector<uint8_t> b = good;
    change(b);
    return b;
  };
  cases.push_back({"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 20), -1,
                   "format error (28)"});
  cases.push_back({"size 0", with([](auto& b) { put32(b, 0, 0); }), -9, "(C01732)"});
  cases.push_back({"negative size first bad", with([](auto& b) { put32(b, 2, -1); }), -9, "(C01732)"});
  cases.push_back({"sections past the file", with([](auto& b) { put32(b, 6, 0x7FFFFFF0); }), -9, "(C01733)"});
  cases.push_back({"check value", with([](auto& b) { b[b.size() - 29] ^= 1; }), -9, "(C01735)"});
  cases.push_back({"second check byte", with([](auto& b) { b[b.size() - 28] ^= 0x80; }), -9, "(C01735)"});
  size_t syl = mkt::section_at(good, 6);
  cases.push_back({"head of a section", with([&](auto& b) { b[syl + 100] ^= 1; }), -9, "(C01735)"});
  // The check value covers the head of a section only: a change at byte 100 is refused, one at
  // byte 128 goes unnoticed and the file loads.
  cases.push_back({"past the head of a section", with([&](auto& b) { b[syl + 128] ^= 1; }), 0, ""});
  // The same change at byte 100 as above, but with the CRC text spoilt the check is skipped and
  // the load succeeds.
  cases.push_back({"no CRC text: head not checked", with([&](auto& b) {
                     b[syl + 100] ^= 1;
                     b[b.size() - 27] = 'X';
                   }),
                   0, ""});
  cases.push_back({"root word outside the area", with([&](auto& b) {
                     size_t root = mkt::section_at(b, 0);
                     sy_put_le32(b.data() + root + 4 * 'A', 0x00FFFFFF);
                     b[b.size() - 27] = 'X';
                   }),
                   -9, "(C01736)"});
  // The count is in the first bytes of the section, which the check value covers. Without the X
  // the load would stop at (C01735) and never reach the structure check that gives (C01736).
  cases.push_back({"morpheme count past its section", with([&](auto& b) {
                     sy_put_le16(b.data() + mkt::section_at(b, 2), 0x7000);
                     b[b.size() - 27] = 'X';
                   }),
                   -9, "(C01736)"});
  cases.push_back({"syllable table past its section", with([&](auto& b) {
                     sy_put_le16(b.data() + mkt::section_at(b, 6), 0xFFFF);
                     b[b.size() - 27] = 'X';
                   }),
                   -9, "(C01736)"});
  for (const Case& c : cases) {
    EXPECT_EQ(load_bytes(c.bytes, &msg), c.rc) << c.name;
    // An empty site is found in any message, so the cases that load pass here.
    EXPECT_NE(msg.find(c.site), std::string::npos) << c.name << ": " << msg;
  }
}

// Every single-byte change of the structural sections gives a clean refusal
// or a dictionary that can be searched without reading outside the file
// (the sanitizers watch the searches).
TEST(MkSysDic, EveryChangedByteIsRefusedOrSafe) {
  std::vector<uint8_t> good = fixture();
  good[good.size() - 27] = 'X';  // no CRC: let the structure checks see every change
  std::vector<std::string> words = {"학교생활", "사과", "먹었다", "집에서이다", "가나다라마바사"};
  std::vector<std::vector<uint32_t>> coded;
  for (const std::string& w : words) {
    std::string k = mkt::ksc(w.c_str());
    std::vector<uint32_t> c;
    // Joins two bytes into one code, high byte first: 학 is C7 D0 and becomes 0xC7D0. This holds
    // because the words are all Hangul, two bytes a syllable; a one-byte character would shift the
    // pairs after it.
    for (size_t i = 0; i < k.size(); i += 2) c.push_back((uint8_t)k[i] * 256 + (uint8_t)k[i + 1]);
    c.push_back(0);
    coded.push_back(c);
  }
  int refused = 0, loaded = 0;
  for (int s : {1, 2, 4, 5}) {
    size_t at = mkt::section_at(good, s);
    for (int32_t i = 0; i < mkt::section_size(good, s); i++) {
      // XOR with a value other than zero always changes the byte: its lowest bit, its highest bit,
      // or all eight.
      for (uint8_t x : {0x01, 0x80, 0xFF}) {
        std::vector<uint8_t> b = good;
        b[at + (size_t)i] ^= x;
        mardok_system_dic d;
        char msg[1024];
        int rc = mardok_parse_system_dic(&d, msg, "case", b.data(), (int64_t)b.size());
        if (rc < 0) {
          refused++;
          // The length of the file is unchanged, so -9 is the only refusal expected.
          ASSERT_EQ(rc, -9) << msg;
          continue;
        }
        loaded++;
        // Only the system part was parsed and d began uninitialised, so the user dictionary is
        // marked as not loaded before the searches.
        d.user.loaded = 0;
        C_MBL mbl;
        ASSERT_EQ(sy_mbl_init(&mbl, 64, 0x10000, nullptr), 0);
        mardok_lookup_result r;
        mardok_lookup_result_init(&r, &mbl);
        for (const auto& w : coded) {
          int n = (int)w.size() - 1;
          // Forward searches start at each syllable and run to the last; backward ones cover the
          // first syllable up to each p. The closing zero is outside n.
          for (int p = 0; p < n; p++) {
            mardok_search_forward(&d.forward, &r, w.data(), n, p, n - 1, 0);
            mardok_search_backward(&d.backward, &r, w.data(), n, 0, p);
          }
          // The results of a word are drawn from mbl, so after the reset r must be set up again
          // before the next word uses it.
          sy_mbl_reset(&mbl);
          mardok_lookup_result_init(&r, &mbl);
        }
        sy_mbl_finalize(&mbl);
      }
    }
  }
  // Both outcomes must occur; otherwise the loop would have tested only the refusals or only the
  // searches.
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0);
}
