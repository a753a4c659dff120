/*
 * Checks reading and writing of registry values against a store rooted in a scratch folder, and
 * the random text generator beside it. Values go in through SetRegValue and come back through
 * GetRegValue, whose last argument decides whether a scrambled text is revealed. The root and the
 * durable setting are shared state, so a Root object must live for the whole of a registry test.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/registry/reg-store.h"
#include "tests/tqv-test-scratch.h"
#include "websupport/ws-reg.h"
#include "websupport/ws-scramble.h"

namespace {

struct Root {
  TqvScratchDir scratch;
  std::string dir;
  Root() {
    EXPECT_TRUE(scratch.make("regv"));
    dir = scratch.path();
    reg_set_root(dir.c_str());
    reg_set_durable(0);
  }
  // Puts back the default root and turns durable writes on again, so that later tests do not work
  // on this scratch folder.
  ~Root() {
    reg_set_root(nullptr);
    reg_set_durable(1);
  }
};

}  // namespace

TEST(RegistryValues, MissingValueGivesAnEmptyTextAndNoKey) {
  Root root;
  char buffer[64] = "stale";
  uint32_t size = sizeof buffer, type = 0;
  EXPECT_EQ(GetRegValue("SOFTWARE\\TQV\\Config\\Lock", "L1", &type, buffer, &size, 0), -1);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(reg_key_exists(REG_HKLM, "SOFTWARE\\TQV\\Config\\Lock"), 0) << "reading never creates";
  EXPECT_EQ(SetRegValue("SOFTWARE\\TQV\\Config\\Lock", "L1", REG_SZ, "on", 2, 0), 0);
  EXPECT_EQ(reg_key_exists(REG_HKLM, "SOFTWARE\\TQV\\Config\\Lock"), 1) << "writing creates";
  // The size is the buffer's capacity on the way in and the value's length on the way out, so it
  // is set again before another read.
  size = sizeof buffer;
  EXPECT_EQ(GetRegValue("SOFTWARE\\TQV\\Config\\Lock", "L1", &type, buffer, &size, 0), 0);
  EXPECT_STREQ(buffer, "on");
  EXPECT_EQ(type, static_cast<uint32_t>(REG_SZ));
}

TEST(RegistryValues, ScrambledTextsComeBackOnlyWhenRevealed) {
  Root root;
  const char* secret = "lock-state:1";
  ASSERT_EQ(SetRegValue("SOFTWARE\\TQV\\Config\\Lock", "L2", REG_SZ, secret,
                        static_cast<uint32_t>(strlen(secret)), 1),
            0);
  char buffer[128];
  uint32_t size = sizeof buffer, type = 0;
  ASSERT_EQ(GetRegValue("SOFTWARE\\TQV\\Config\\Lock", "L2", &type, buffer, &size, 1), 0);
  EXPECT_STREQ(buffer, secret);
  EXPECT_EQ(size, strlen(secret)) << "the size of the revealed text, without its NUL";
  size = sizeof buffer;
  // 0x100 has a low byte of 0, so this read counts as not revealed and returns the text as stored.
  ASSERT_EQ(GetRegValue("SOFTWARE\\TQV\\Config\\Lock", "L2", &type, buffer, &size, 0x100), 0)
      << "only the low byte of the flag counts";
  // The returned text belongs to the caller, hence the free below.
  char* expected = ObscureTextWithKey(secret, kRegistryScrambleKey);
  EXPECT_STREQ(buffer, expected);
  free(expected);
  // A dword stays a dword, unscrambled.
  uint32_t port = 7179;
  ASSERT_EQ(SetRegValue("SOFTWARE\\TQV\\Config\\WebServer", "W2", REG_DWORD, &port, 4, 0), 0);
  uint32_t back = 0;
  size = 4;
  ASSERT_EQ(GetRegValue("SOFTWARE\\TQV\\Config\\WebServer", "W2", &type, &back, &size, 0), 0);
  EXPECT_EQ(back, 7179u);
  EXPECT_EQ(type, static_cast<uint32_t>(REG_DWORD));
  // A buffer too small fails and leaves an empty text.
  char small[4] = "abc";
  size = sizeof small;
  EXPECT_EQ(GetRegValue("SOFTWARE\\TQV\\Config\\Lock", "L2", &type, small, &size, 0), -1);
  EXPECT_STREQ(small, "");
}

TEST(RegistryValues, RandomTextStaysInItsRange) {
  // A length of 0 still yields an allocated empty text that has to be freed.
  char* empty = MakeRandomText(0);
  EXPECT_STREQ(empty, "");
  free(empty);
  srand(7);
  // The range '!' to '}' holds 93 characters, so with an even spread 5000 draws give each about 54
  // hits, and missing either end is very unlikely.
  char* text = MakeRandomText(5000);
  ASSERT_EQ(strlen(text), 5000u);
  bool low = false, high = false;
  for (const char* p = text; *p; p++) {
    EXPECT_GE(*p, '!');
    EXPECT_LE(*p, '}');
    low |= *p == '!';
    high |= *p == '}';
  }
  EXPECT_TRUE(low && high) << "both ends of the range occur";
  free(text);
}
