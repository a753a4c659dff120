// The thesaurus module ("vrx018.mod") loaded with the five entries the
// kernel binds: compiling sources into the dictionary file, its layout,
// searching it, probing its labels, merging dictionaries, and what damaged
// files and bad arguments give.
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/modules/module_loader.h"

namespace {

// Compiles small synonym sources into dictionary files and checks both the bytes written and the
// answers read back from them. A test usually goes through compile_text, open and find in that
// order: the source lands in src.txt in the loaded module's directory, compile_ turns it into a
// dictionary there, init_ gives a handle on it and search_ answers from that handle. The fixture
// shares one message buffer and one handle between these steps, so a text in msg_ belongs to the
// latest call. Tests of damage patch a good file at offsets worked out from its header.
typedef int (*T_COMPILE)(char*, const char**, int, const char**, int, const char*, const char*,
                         const char*);
typedef int (*T_INIT)(char*, const char*, void**);
typedef int (*T_FINAL)(char*, void*);
typedef int (*T_SEARCH)(char*, void*, const char*, int, const char**, int*, int, int*);
typedef int (*T_PROBE)(char*, const char*, char*, char*);

// The stream is a temporary, so it is closed at the end of the statement and the bytes are in the
// file before the module opens it. An existing file is replaced.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
// Each byte goes through uint8_t so that one above 0x7f does not spread its sign over the others,
// and the top byte is shifted as unsigned. Bytes 78 56 34 12 give 0x12345678. The caller must make
// sure that at + 4 lies within the string.
int32_t le32(const std::string& b, size_t at) {
  return (int32_t)((uint8_t)b[at] | (uint8_t)b[at + 1] << 8 | (uint8_t)b[at + 2] << 16 |
                   (uint32_t)(uint8_t)b[at + 3] << 24);
}
// Overwrites four bytes in place, low byte first, so the file keeps its size and later offsets
// stay put. Shifting as unsigned makes -4 come out as fc ff ff ff.
void put32(std::string* b, size_t at, int32_t v) {
  for (int i = 0; i < 4; i++) (*b)[at + i] = (char)((uint32_t)v >> (8 * i));
}

class Thesaurus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The casts to void** drop the function types, so nothing checks the typedefs above against
    // the module; a wrong parameter list shows only when the entry is called.
    const T_MOD_ENTRY entries[] = {
        {"syn_initialize", (void**)&init_, true}, {"syn_finalize", (void**)&final_, true},
        {"syn_search", (void**)&search_, true},   {"syn_compile", (void**)&compile_, true},
        {"syn_probe", (void**)&probe_, true},
    };
    ASSERT_EQ(module_.load(entries, 5, msg_), 0) << msg_;
  }
  // Runs while module_ is still loaded, which final_ needs. The test for null covers tests that
  // open nothing, since final_ refuses a null handle, and a SetUp that failed before final_ was
  // bound.
  void TearDown() override {
    if (handle_) final_(msg_, handle_);
  }
  std::string path(const char* name) { return std::string(module_.dir().path()) + "/" + name; }
  // Compiles one source text into "out.dat": the result.
  int compile_text(const std::string& source, const std::string& out = "out.dat") {
    write_file(path("src.txt"), source);
    std::string src = path("src.txt"), dst = path(out.c_str());
    const char* sources[] = {src.c_str()};
    return compile_(msg_, sources, 1, nullptr, 0, dst.c_str(), "Korean", "KOREAN");
  }
  // Closes the dictionary of an earlier call, so a test may open several in turn. The handle is
  // cleared before init_ so that TearDown cannot close the old one twice. A failed ASSERT leaves
  // only this method; the calling test goes on.
  void open(const std::string& file) {
    if (handle_) final_(msg_, handle_);
    handle_ = nullptr;
    ASSERT_EQ(init_(msg_, file.c_str(), &handle_), 0) << msg_;
  }
  // The synonyms of a word, joined with '|'.
  std::string find(const std::string& word, int max = 100) {
    const char* words[100];
    int lengths[100], count = -1;
    EXPECT_EQ(search_(msg_, handle_, word.data(), (int)word.size(), words, lengths, max, &count),
              0)
        << msg_;
    std::string all;
    for (int i = 0; i < count; i++) {
      EXPECT_EQ(lengths[i], (int)strlen(words[i]));
      all += (i ? "|" : "") + std::string(words[i], lengths[i]);
    }
    return all;
  }
  LoadedModule module_{"vrx018.mod"};
  T_COMPILE compile_ = nullptr;
  T_INIT init_ = nullptr;
  T_FINAL final_ = nullptr;
  T_SEARCH search_ = nullptr;
  T_PROBE probe_ = nullptr;
  // Owned by the fixture: open replaces it and TearDown closes it. Tests that expect init_ to fail
  // use a local handle instead.
  void* handle_ = nullptr;
  char msg_[SY_MSG_SIZE] = "";
};

// In a comma list every member answers with the whole list, itself included. With a colon only the
// word on the left answers, and with the right side alone: d gives e and f, while e gives nothing.
// Lookup ignores case, blanks and punctuation, so "n!y" finds ny.
TEST_F(Thesaurus, GroupsAndDirectedEntriesGiveTheirSynonyms) {
  ASSERT_EQ(compile_text("a, b, c\nNew York, NY\nd: e, f\n; comment\n\n%\nG:h ; h is a comment?\n"),
            0)
      << msg_;
  open(path("out.dat"));
  struct Case {
    const char* word;
    const char* synonyms;
  } cases[] = {
      {"a", "a|b|c"},     {"c", "a|b|c"},         {"New York", "new york|ny"},
      {"NY", "new york|ny"}, {"n!y", "new york|ny"}, {"d", "e|f"},
      {"e", ""},          {"g", "h"},             {"h", ""},
      {"!!", ""},         {"zz", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(find(c.word), c.synonyms) << c.word;
}

TEST_F(Thesaurus, TheFileHoldsTheLayoutOfTheFormat) {
  ASSERT_EQ(compile_text("New York, NY\nq: r\n"), 0) << msg_;
  std::string f = read_whole_file(path("out.dat"));
  // le32 does not check bounds, so the header and the 128 closing bytes must be there before any
  // field is read.
  ASSERT_GE(f.size(), 28u + 128u);
  EXPECT_EQ(le32(f, 0), 0x12345678);
  EXPECT_EQ(le32(f, 4), 28);
  int n = le32(f, 8);
  ASSERT_EQ(n, 5);  // new york, newyork, ny, q, r
  int syn_at = le32(f, 12), syn_size = le32(f, 16), word_at = le32(f, 20);
  int word_size = le32(f, 24);
  // The entries of 8 bytes, a word offset and a list offset each, are followed by 8 more bytes
  // before the synonym pool: 28 + 40 + 8 = 76 for five words.
  EXPECT_EQ(syn_at, 28 + 8 * n + 8);
  // newyork and ny: two synonyms each; q: one.
  EXPECT_EQ(syn_size, (2 + 8) + (2 + 8) + (2 + 4) + 1);
  // The extra byte counted in syn_size takes no room in the file: the words start at 76 + 27 - 1 =
  // 102.
  EXPECT_EQ(word_at, syn_at + syn_size - 1);
  EXPECT_EQ(f.substr(word_at, word_size), std::string("new york\0newyork\0ny\0q\0r\0", 24));
  // A list offset of -1 marks a word without a list. The list for New York hangs on "newyork", the
  // form without the blank, while "new york" is kept as the spelling to answer with.
  EXPECT_EQ(le32(f, 28 + 8 * 0 + 4), -1);  // "new york" is only a synonym
  EXPECT_EQ(le32(f, 28 + 8 * 4 + 4), -1);  // so is "r"
  // Word offsets count from the start of the word pool: 9 + 8 + 3 = 20 bytes, NULs included, come
  // before q.
  EXPECT_EQ(le32(f, 28 + 8 * 3), word_at + 20 - word_at);  // q's word offset
  // The last 128 bytes open with two fields of 16, language and charset, each filled up with NULs;
  // the rest is zero.
  EXPECT_EQ(f.substr(f.size() - 128, 32), std::string("Korean\0\0\0\0\0\0\0\0\0\0KOREAN", 22) +
                                              std::string(10, '\0'));
  EXPECT_EQ(f.substr(f.size() - 96), std::string(96, '\0'));
  EXPECT_EQ(f.size(), (size_t)word_at + word_size + 128);
  char language[16], charset[16];
  ASSERT_EQ(probe_(msg_, path("out.dat").c_str(), language, charset), 0) << msg_;
  EXPECT_STREQ(language, "Korean");
  EXPECT_STREQ(charset, "KOREAN");
}

TEST_F(Thesaurus, AnEmptySourceGivesAnEmptyValidDictionary) {
  ASSERT_EQ(compile_text(""), 0) << msg_;
  std::string f = read_whole_file(path("out.dat"));
  // Without words there remain the header, the 8 bytes after the entries and the closing 128. The
  // synonym size is still 1, again without a byte of its own in the file.
  ASSERT_EQ(f.size(), 28u + 8u + 128u);
  EXPECT_EQ(le32(f, 8), 0);
  EXPECT_EQ(le32(f, 16), 1);
  EXPECT_EQ(le32(f, 24), 0);
  open(path("out.dat"));
  EXPECT_EQ(find("a"), "");
}

TEST_F(Thesaurus, FewerRoomThanTheListTakesItsHeadThenKoreanFirst) {
  // Stored ascending: a, b, then the two Korean words.
  ASSERT_EQ(compile_text("b, \xb0\xa1, a, \xb3\xaa\n"), 0) << msg_;
  open(path("out.dat"));
  EXPECT_EQ(find("a"), "\xb0\xa1|\xb3\xaa|a|b");
  // The limit applies to the stored order and the sorting comes after: the first three are a, b
  // and one Korean word, which then moves to the front. Sorting first would have kept both Korean
  // words and dropped b.
  EXPECT_EQ(find("a", 3), "\xb0\xa1|a|b");
  EXPECT_EQ(find("a", 0), "");
}

// Lists are joined word by word and not carried further: b is in both inputs and gets a, b and c,
// but a does not gain c through b.
TEST_F(Thesaurus, MergingACompiledDictionaryKeepsItsSynonyms) {
  ASSERT_EQ(compile_text("a, b\nNew York, NY\n", "first.dat"), 0) << msg_;
  write_file(path("more.txt"), "b, c\n");
  std::string first = path("first.dat"), more = path("more.txt"), out = path("merged.dat");
  const char* sources[] = {more.c_str()};
  const char* dicts[] = {first.c_str()};
  ASSERT_EQ(compile_(msg_, sources, 1, dicts, 1, out.c_str(), "Korean", "KOREAN"), 0) << msg_;
  open(out);
  EXPECT_EQ(find("a"), "a|b");
  EXPECT_EQ(find("b"), "a|b|c");
  EXPECT_EQ(find("ny"), "new york|ny");
}

TEST_F(Thesaurus, CompileFailuresGiveTheirTexts) {
  std::string out = path("out.dat"), src = path("none.txt");
  // Eighty letters push the path past the 63 bytes a message keeps, so the cut is exercised
  // whatever the length of the directory's own path. The directory is never created, which makes
  // opening the output fail.
  std::string long_dir = path(std::string(80, 'd').c_str());
  std::string missing_dir_out = long_dir + "/out.dat";
  const char* none[] = {src.c_str()};
  const char* null_source[] = {nullptr};
  struct Case {
    const char** sources;
    const char* output;
    const char* language;
    const char* charset;
    std::string text;
  } cases[] = {
      {none, nullptr, "Korean", "KOREAN", "Invalid Output File Path"},
      {none, out.c_str(), nullptr, "KOREAN", "Invalid Language"},
      {none, out.c_str(), "Korean", nullptr, "Invalid Charset"},
      {null_source, out.c_str(), "Korean", "KOREAN", "file name is NULL"},
      {none, out.c_str(), "Korean", "KOREAN", ("file not open : " + src).substr(0, 63)},
  };
  for (const Case& c : cases) {
    // Cleared so that a text left by the case before cannot satisfy this one.
    msg_[0] = 0;
    EXPECT_EQ(compile_(msg_, c.sources, 1, nullptr, 0, c.output, c.language, c.charset), -1);
    EXPECT_EQ(std::string(msg_), c.text);
  }
  write_file(path("src.txt"), "a, b\n");
  std::string good = path("src.txt");
  const char* sources[] = {good.c_str()};
  EXPECT_EQ(compile_(msg_, sources, 1, nullptr, 0, missing_dir_out.c_str(), "Korean", "KOREAN"),
            -1);
  EXPECT_EQ(std::string(msg_), ("file open failed : " + missing_dir_out).substr(0, 63));
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A write that fails half way (the file size limit of a child process)
// leaves the dictionary that was there and no other file.
TEST_F(Thesaurus, AFailedWriteLeavesTheOldDictionaryAndNoPartialFile) {
  ASSERT_EQ(compile_text("old, words\n"), 0) << msg_;
  std::string before = read_whole_file(path("out.dat"));
  std::string big;
  // The 400 distinct words need 3200 bytes of entries and 4000 of lists, well past the 4096
  // allowed below, so the write breaks off inside the file.
  for (int i = 0; i < 200; i++) big += "w" + std::to_string(i) + ", v" + std::to_string(i) + "\n";
  write_file(path("src.txt"), big);
  pid_t pid = fork();
  if (pid == 0) {
    // Without this the signal would kill the child at the limit; ignored, it lets the write return
    // an error that the module can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    std::string src = path("src.txt"), dst = path("out.dat");
    const char* sources[] = {src.c_str()};
    char msg[SY_MSG_SIZE] = "";
    int r = compile_(msg, sources, 1, nullptr, 0, dst.c_str(), "Korean", "KOREAN");
    bool said = std::string(msg) == ("file write failed : " + dst).substr(0, 63);
    // The child's memory is its own, so its verdict travels in the exit status. _exit skips the
    // destructors and exit handlers inherited from the test process.
    _exit(r == -1 && said ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_whole_file(path("out.dat")), before);
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(module_.dir().path()))
    names.push_back(e.path().filename().string());
  // A directory is listed in no fixed order. The exact list shows that no partial file under
  // another name was left.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"out.dat", "src.txt", "vrx018.mod"}));
}

TEST_F(Thesaurus, DamagedDictionariesAreRefusedOrReadOnlyInsideTheirPools) {
  ASSERT_EQ(compile_text("a, b, c\n"), 0) << msg_;
  const std::string good = read_whole_file(path("out.dat"));
  int n = le32(good, 8), syn_at = le32(good, 12);
  std::string corrupt = ("dictionay may be corrupted : " + path("bad.dat")).substr(0, 63);
  struct Refused {
    const char* what;
    size_t at;
    int32_t value;
  } refused[] = {
      {"magic", 0, 0x12345679},
      {"word count beyond the file", 8, 0x10000000},
      {"negative pool size", 16, -4},
      {"word offset outside the pool", 28 + 8, 9999},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    put32(&bad, c.at, c.value);
    write_file(path("bad.dat"), bad);
    // Starts as a non-null value so that the check below proves init_ cleared it.
    void* h = reinterpret_cast<void*>(1);
    EXPECT_EQ(init_(msg_, path("bad.dat").c_str(), &h), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(std::string(msg_), corrupt);
  }
  // Loaded, but a list offset or word index that points outside is passed
  // over and a count larger than the pool is cut to it.
  std::string bad = good;
  put32(&bad, 28 + 4, 5000);              // a's list offset
  // Each list here takes 2 + 12 bytes, so this skips a's list and b's count. Index 77 of 3 words
  // is dropped and b keeps its other two.
  put32(&bad, syn_at + (2 + 12) + 2, 77);  // b's first word index
  // Changes the low byte of the count, from 3 to 127. This is the last list in the pool, so
  // reading on would leave it.
  bad[syn_at + 2 * (2 + 12)] = 0x7f;      // c's count
  write_file(path("bad.dat"), bad);
  open(path("bad.dat"));
  EXPECT_EQ(n, 3);
  EXPECT_EQ(find("a"), "");
  EXPECT_EQ(find("b"), "b|c");
  EXPECT_EQ(find("c").substr(0, 5), "a|b|c");
  // Cut short: the pools read as what the file holds.
  write_file(path("short.dat"), good.substr(0, syn_at + 4));
  open(path("short.dat"));
  EXPECT_EQ(find("zzz"), "");
}

TEST_F(Thesaurus, HandleAndArgumentFailuresGiveTheirTexts) {
  const char* words[4];
  int lengths[4], count = 9;
  EXPECT_EQ(search_(msg_, nullptr, "a", 1, words, lengths, 4, &count), -1);
  EXPECT_STREQ(msg_, "handle is invalid.");
  EXPECT_EQ(count, 0);
  EXPECT_EQ(final_(msg_, nullptr), -1);
  EXPECT_STREQ(msg_, "handle is invalid.");
  // A handle without a path holds no dictionary.
  ASSERT_EQ(init_(msg_, nullptr, &handle_), 0) << msg_;
  // Opening without a path succeeds, so the refusal comes from the search. The handle stays in
  // handle_ for TearDown to close.
  EXPECT_EQ(search_(msg_, handle_, "a", 1, words, lengths, 4, &count), -1);
  EXPECT_EQ(search_(msg_, handle_, "a", -1, words, lengths, 4, &count), -1);
  EXPECT_STREQ(msg_, "invalid argument.");
  EXPECT_EQ(search_(msg_, handle_, "a", 1, nullptr, lengths, 4, &count), -1);
  void* h = nullptr;
  EXPECT_EQ(init_(msg_, path("none.dat").c_str(), &h), -1);
  EXPECT_EQ(std::string(msg_), ("dictionary open failed : " + path("none.dat")).substr(0, 63));
  EXPECT_EQ(init_(msg_, "", &h), -1);
  EXPECT_STREQ(msg_, "file name is NULL");
  char language[16], charset[16];
  EXPECT_EQ(probe_(msg_, nullptr, language, charset), -1);
  EXPECT_STREQ(msg_, "Invalid Data File Path");
  EXPECT_EQ(probe_(msg_, path("none.dat").c_str(), language, charset), -1);
  EXPECT_STREQ(msg_, "Invalid Data File Path");
  // Four bytes cannot hold the 128 closing bytes that carry the language and charset.
  write_file(path("tiny.dat"), "tiny");
  EXPECT_EQ(probe_(msg_, path("tiny.dat").c_str(), language, charset), -1);
}

// Reads a dictionary from the data directory, not one compiled here, so a change to that data can
// change the answers expected below.
TEST_F(Thesaurus, TheKoreanDictionaryOfTheDataLocationAnswers) {
  std::string k7 = std::string(TQV_DATA_DIR) + "/k7llf.dat";
  open(k7);
  // 컴퓨터 and 이메일, in code page 949.
  EXPECT_EQ(find("\xc4\xc4\xc7\xbb\xc5\xcd"), "\xc0\xfc\xbb\xea\xb1\xe2|\xc4\xc4\xc7\xbb\xc5\xcd|computer");
  EXPECT_EQ(find("E-Mail"), find("\xc0\xcc\xb8\xde\xc0\xcf"));
  char language[16], charset[16];
  ASSERT_EQ(probe_(msg_, k7.c_str(), language, charset), 0);
  EXPECT_STREQ(language, "Korean");
  EXPECT_STREQ(charset, "KOREAN");
}

}  // namespace
