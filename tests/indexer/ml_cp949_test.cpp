// UTF-8 to code page 949 (utf8ToCp949), which every mail, chat and
// history text goes through: the answers are iconv's, character by
// character and byte by byte: every character of the Basic Multilingual
// Plane, characters without a form, and every malformed sequence of up to
// three bytes (and four from the leads that begin four-byte ones) among
// text, at its start and cut at its end, on several threads at once.
#include <errno.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <thread>
#include <vector>

#include "indexer/mail/ml-mime.h"

namespace {

// What iconv makes of the text, by the rule the converter documents: a
// character without a form in code page 949 is dropped whole, a byte that
// is no UTF-8 is kept as it is, a sequence cut at the end is dropped.
std::string byIconv(const std::string& text) {
  static thread_local iconv_t cd = iconv_open("CP949", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "no converter";
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  char* in = const_cast<char*>(text.data());
  size_t left = text.size();
  while (left > 0) {
    char buf[256];
    char* o = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &in, &left, &o, &room);
    int e = errno;
    out.append(buf, static_cast<size_t>(o - buf));
    if (r != static_cast<size_t>(-1)) continue;
    if (e == E2BIG) continue;
    if (e == EINVAL) break;
    unsigned char lead = static_cast<unsigned char>(*in);
    size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    bool whole = n > 0 && n <= left;
    for (size_t k = 1; whole && k < n; k++) whole = (static_cast<unsigned char>(in[k]) & 0xC0) == 0x80;
    if (whole) {
      in += n;
      left -= n;
    } else {
      out += *in++;
      left--;
    }
  }
  return out;
}

std::string utf8Of(uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

std::string hex(const std::string& s) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : s) {
    h += kDigits[c >> 4];
    h += kDigits[c & 15];
    h += ' ';
  }
  return h;
}

TEST(Cp949, KnownCharactersAndTheRulesForTheRest) {
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"ASCII as it is", "Inbox 1", "Inbox 1"},
      {"KS X 1001 syllables", "\xEA\xB0\x80\xED\x95\x9C", "\xB0\xA1\xC7\xD1"},  // 가한
      {"a character without a form is dropped", "a\xF0\x9F\x98\x80" "b", "ab"},       // U+1F600
      {"a byte that is no UTF-8 is kept", "a\xFF" "b\x80", "a\xFF" "b\x80"},
      {"an overlong form is kept byte by byte", "\xC0\xAF", "\xC0\xAF"},
      {"a sequence cut at the end is dropped", "\xEA\xB0\x80\xED\x95", "\xB0\xA1"},
      {"a lead followed by no continuation is kept", "\xED" "a", "\xED" "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(utf8ToCp949(c.in)), hex(c.out)) << c.what;
    EXPECT_EQ(hex(utf8ToCp949(c.in)), hex(byIconv(c.in))) << c.what;
  }
}

TEST(Cp949, EveryCharacterOfTheBasicPlaneIsIconvs) {
  // One at a time, and all of a block of 256 together between ASCII, so
  // that neither a lone character nor its neighbours change the answer.
  int differing = 0;
  for (uint32_t block = 0; block < 0x10000; block += 0x100) {
    std::string all;
    for (uint32_t c = block; c < block + 0x100; c++) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      std::string one = "x" + utf8Of(c);
      if (utf8ToCp949(one) != byIconv(one) && differing++ < 10) ADD_FAILURE() << "U+" << std::hex << c;
      all += utf8Of(c) + (c % 7 == 0 ? " " : "");
    }
    if (utf8ToCp949(all) != byIconv(all) && differing++ < 10) ADD_FAILURE() << "block U+" << std::hex << block;
  }
  for (uint32_t c : {0x10000u, 0x1F600u, 0x10FFFFu}) {
    std::string one = "x" + utf8Of(c) + "y";
    EXPECT_EQ(hex(utf8ToCp949(one)), hex(byIconv(one))) << std::hex << c;
  }
  EXPECT_EQ(differing, 0);
}

TEST(Cp949, MalformedSequencesAreIconvs) {
  // Bytes at the edges of UTF-8's ranges: leads, continuations, the
  // overlong and surrogate boundaries, and bytes no UTF-8 has.
  const unsigned char kBytes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xAC, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                  0xE0, 0xE1, 0xEA, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
  const std::string kBefore = "\xEA\xB0\x80", kAfter = "a\xED\x95\x9C";
  std::vector<std::string> seqs;
  for (unsigned char a : kBytes) {
    seqs.push_back(std::string(1, static_cast<char>(a)));
    for (unsigned char b : kBytes) {
      seqs.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
      for (unsigned char c : kBytes) {
        seqs.push_back(std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        if (a < 0xF0 || a > 0xF5) continue;
        for (unsigned char d : kBytes)
          seqs.push_back(std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                                     static_cast<char>(d)});
      }
    }
  }
  int differing = 0;
  for (const std::string& s : seqs)
    for (const std::string& text : {s, kBefore + s, s + kAfter, kBefore + s + kAfter}) {
      if (utf8ToCp949(text) == byIconv(text)) continue;
      if (differing++ < 10) ADD_FAILURE() << hex(text) << ": " << hex(utf8ToCp949(text)) << "!= " << hex(byIconv(text));
    }
  EXPECT_EQ(differing, 0) << "of " << seqs.size() * 4;
}

// A suite of its own, so a process of its own: the threads begin with
// characters no thread has converted before.
TEST(Cp949Threads, ThreadsConvertingAtOnceGetTheSameAnswers) {
  std::string text;
  for (uint32_t c = 0xAC00; c < 0xD7A4; c += 3) text += utf8Of(c);
  for (uint32_t c = 0x3000; c < 0x3400; c++) text += utf8Of(c);
  const std::string expected = byIconv(text);
  std::vector<std::string> got(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); t++) threads.emplace_back([&, t] { got[t] = utf8ToCp949(text); });
  for (std::thread& t : threads) t.join();
  for (const std::string& g : got) EXPECT_TRUE(g == expected);
}

}  // namespace
