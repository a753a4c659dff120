/*
 * Checks the MD5 functions against published digests, through the one-shot text and byte calls,
 * the running context and the file reader. One table of texts and lower-case digests drives both
 * the single-threaded comparison and the threaded one, and is only read. The remaining tests cover
 * refused input: null text, a file that is gone, an output buffer that is too small, and text that
 * is too long or holds a refused character.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "websupport/ws-md5.h"

namespace {

// The test suite of RFC 1321, appendix A.5.
struct Vector {
  const char* text;
  const char* digest;
} const kSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// Works on its own copy, so the table keeps its lower-case digests while MD5String's upper-case
// output is compared.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(c));
  return s;
}

}  // namespace

TEST(Md5, MatchesTheRfcSuiteInBothCases) {
  for (const Vector& v : kSuite) {
    char out[MD5_TEXT_SIZE] = "";
    MD5String(v.text, out);
    EXPECT_EQ(out, upper(v.digest)) << v.text;
    char lower[40];
    char errbuf[WS_ERRBUF_SIZE] = "";
    ASSERT_EQ(MD5StringLower(errbuf, v.text, lower, sizeof lower), 0);
    EXPECT_STREQ(lower, v.digest) << v.text;
    // The running context gives the same digest over pieces of any size.
    MD5_CONTEXT context;
    ASSERT_EQ(Md5Init(&context), 0);
    // One byte at a time makes the context carry partial blocks between calls. The 80-character
    // text crosses the 64-byte block boundary, and the empty text goes from Md5Init to Md5Final
    // with no update.
    for (const char* p = v.text; *p; p++) Md5Update(&context, p, 1);
    unsigned char digest[16];
    Md5Final(digest, &context);
    unsigned char whole[16];
    MD5Bytes(whole, v.text, static_cast<int>(strlen(v.text)));
    EXPECT_EQ(memcmp(digest, whole, 16), 0) << v.text;
  }
}

TEST(Md5, NullTextLeavesTheOutput) {
  char out[MD5_TEXT_SIZE] = "unchanged";
  testing::internal::CaptureStderr();
  MD5String(nullptr, out);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error in MD5String : input is null\n");
  EXPECT_STREQ(out, "unchanged");
}

TEST(Md5, Files) {
  std::string path = std::string(TQV_TEST_TMP) + "/md5-" + std::to_string(getpid());
  // Opening for writing and closing at once leaves an empty file, so the digest expected is that
  // of the empty text.
  FILE* f = fopen(path.c_str(), "wb");
  fclose(f);
  char out[MD5_TEXT_SIZE] = "";
  EXPECT_EQ(MD5File(path.c_str(), out), 0);
  EXPECT_STREQ(out, "D41D8CD98F00B204E9800998ECF8427E");
  // More than one 1024-byte piece.
  f = fopen(path.c_str(), "wb");
  // 3000 bytes are read as 1024 + 1024 + 952, so a short last piece is covered too.
  std::string data(3000, 'z');
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
  EXPECT_EQ(MD5File(path.c_str(), out), 0);
  char expected[MD5_TEXT_SIZE];
  MD5String(data.c_str(), expected);
  EXPECT_STREQ(out, expected);
  unlink(path.c_str());
  EXPECT_EQ(MD5File(path.c_str(), out), -1);
  EXPECT_EQ(MD5File(nullptr, out), -1);
}

TEST(Md5, LowerCaseFormChecksItsArguments) {
  char errbuf[WS_ERRBUF_SIZE] = "";
  // 32 bytes hold the digits but not the terminating NUL, so the call must refuse.
  char out[32];
  EXPECT_EQ(MD5StringLower(errbuf, "abc", out, 32), -1);
  EXPECT_STREQ(errbuf, "too short output buffer.(32)(C3391)");
  std::string fifty(50, 'A');
  EXPECT_EQ(CheckDigestInput(errbuf, fifty.c_str()), 0);
  EXPECT_EQ(CheckDigestInput(errbuf, (fifty + "b").c_str()), -1);
  EXPECT_STREQ(errbuf, "too many input size.(51)(C3392)\n");
  EXPECT_EQ(CheckDigestInput(errbuf, "ab c"), -10);
  EXPECT_STREQ(errbuf, "invlid input type.(C8888)\n");
  EXPECT_EQ(CheckDigestInput(errbuf, "user@Host09"), 0);
}

// Each thread digests with its own context: threads digesting at once, each
// its own texts, all get the suite's digests, one-shot and running alike.
TEST(Md5, ThreadsDigestingAtOnceGetTheirOwnDigests) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  // Each thread writes only its own element, so no lock is needed; the counts are read after the
  // joins.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([t, &wrong] {
      for (int r = 0; r < kRounds; r++) {
        // The offset by t makes neighbouring threads digest different texts in the same round:
        // with seven entries, round 0 gives thread 1 entry 1 and thread 7 entry 0.
        const Vector& v = kSuite[(t + r) % (sizeof kSuite / sizeof kSuite[0])];
        char out[MD5_TEXT_SIZE] = "";
        MD5String(v.text, out);
        if (upper(v.digest) != out) wrong[t]++;
        MD5_CONTEXT context;
        if (Md5Init(&context) != 0) {
          wrong[t]++;
          continue;
        }
        Md5Update(&context, v.text, strlen(v.text));
        unsigned char digest[16];
        Md5Final(digest, &context);
        unsigned char whole[16];
        MD5Bytes(whole, v.text, static_cast<int>(strlen(v.text)));
        if (memcmp(digest, whole, 16) != 0) wrong[t]++;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}
