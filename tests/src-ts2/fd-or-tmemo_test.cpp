// The memo of a query's found-term records in front of a stand-in
// extractor whose records and message depend on every part of the
// request, so that an answer replayed for the wrong request shows.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "src-ts2/fd-or-tmemo.h"
#include "sys/sy-msg.h"

namespace {

// The stand-in module: one record per blank-separated word of the text,
// its count the level, its slots values made of the language, charset,
// flags and the word's place. It leaves a message naming its run.
struct Module {
  int runs = 0;
  int result = 0;         // what it returns
  int callbacks = 1;      // how many times it calls the callback
  int extra_words = 0;    // words it adds (a changed dictionary)
  size_t word_bytes = 0;  // when set, each word is this long
};
Module* g_module = nullptr;

int stand_in(char* msg, term_callback callback, void* user, const char* text, int length, int language,
             int charset, int level, int flags) {
  Module& m = *g_module;
  m.runs++;
  msg[0] = 0;
  std::vector<std::string> words;
  std::string w;
  for (int i = 0; i <= length; i++) {
    if (i == length || text[i] == ' ') {
      if (!w.empty()) words.push_back(m.word_bytes > 0 ? std::string(m.word_bytes, w[0]) : w);
      w.clear();
    } else {
      w += text[i];
    }
  }
  for (int i = 0; i < m.extra_words; i++) words.push_back("extra");
  std::vector<_term_data> records(words.size());
  for (size_t i = 0; i < words.size(); i++) {
    records[i].text = words[i].data();
    records[i].length = (int32_t)words[i].size();
    records[i].count = level;
    records[i].positions = sy_term_slot_of(language * 1000 + (int32_t)i);
    records[i].offsets = sy_term_slot_of(charset * 10 + flags);
  }
  for (int c = 0; c < m.callbacks; c++) callback(records.empty() ? nullptr : records.data(), (int)records.size(), user);
  if (m.result >= 0) snprintf(msg, SY_MSG_SIZE, "run %d", m.runs);
  return m.result;
}

// What a callback was handed, as text.
struct Seen {
  std::string records;
  int calls = 0;
  bool scribble = false;  // overwrite the records after reading them
};

void record(_term_data* terms, int count, void* user) {
  Seen* s = static_cast<Seen*>(user);
  s->calls++;
  for (int i = 0; i < count; i++) {
    s->records.append(terms[i].text, (size_t)terms[i].length);
    s->records += "/" + std::to_string(terms[i].length) + "/" + std::to_string(terms[i].count) + "/" +
                  std::to_string(sy_term_slot_value(terms[i].positions)) + "/" +
                  std::to_string(sy_term_slot_value(terms[i].offsets)) + ";";
  }
  if (s->scribble)
    for (int i = 0; i < count; i++) {
      terms[i].length = 0;
      terms[i].text = nullptr;
      terms[i].count = -1;
    }
}

struct Request {
  const char* text;
  int length;
  int language, charset, level, flags;
};

class TermMemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_module = &module_;
    termmemo_init(&memo_);
  }
  void TearDown() override {
    termmemo_close(&memo_);
    g_module = nullptr;
  }
  // The answer to the request, through the memo or straight from the
  // module; the message after it is appended to the records.
  std::string ask(const Request& q, bool through_memo = true, bool scribble = false, int* status = nullptr) {
    Seen s;
    s.scribble = scribble;
    msg_[0] = 'x';
    msg_[1] = 0;
    int st = through_memo ? termmemo_extract(&memo_, stand_in, msg_, record, &s, q.text, q.length, q.language,
                                             q.charset, q.level, q.flags)
                          : stand_in(msg_, record, &s, q.text, q.length, q.language, q.charset, q.level, q.flags);
    if (status != nullptr) *status = st;
    return s.records + "|" + std::to_string(s.calls) + "|" + msg_ + "|" + std::to_string(st);
  }
  Module module_;
  T_TERM_MEMO memo_;
  char msg_[SY_MSG_SIZE] = {};
};

// Each request differs from the first in one part: each is the module's
// own answer, run once, and asked again it is replayed as it was.
TEST_F(TermMemoTest, ReplaysEachRequestAsItsOwnRun) {
  const char* text = "red apple tree";
  const Request cases[] = {
      {text, 14, 1, 949, 2, 1},  // the first request
      {"red apple tref", 14, 1, 949, 2, 1},  // the same length, other bytes
      {text, 9, 1, 949, 2, 1},   // a part of the same text
      {text, 14, 5, 949, 2, 1},  // language
      {text, 14, 1, 65001, 2, 1},  // charset
      {text, 14, 1, 949, 3, 1},  // compound level
      {text, 14, 1, 949, 2, 0},  // flags
      {"", 0, 1, 949, 2, 1},     // nothing found: the callback gets no records
  };
  termmemo_open(&memo_);
  std::vector<std::string> first;
  for (const Request& q : cases) {
    const int before = module_.runs;
    first.push_back(ask(q));
    EXPECT_EQ(module_.runs, before + 1) << q.text << " " << q.length;
    // The module's message, not the one the memo's caller had.
    EXPECT_EQ(first.back().find("|x|"), std::string::npos) << first.back();
  }
  const int runs = module_.runs;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    // The callback overwrites the records it is handed: the next replay
    // is whole all the same.
    EXPECT_EQ(ask(cases[i], true, true), first[i]) << i;
    EXPECT_EQ(ask(cases[i]), first[i]) << i;
  }
  EXPECT_EQ(module_.runs, runs);
  // The stand-in's answer without the memo: what was replayed is it, but
  // for the run's number in the message.
  module_.runs = 0;
  EXPECT_EQ(ask(cases[0], false), first[0]);
}

TEST_F(TermMemoTest, KeepsNoRunItMayNotReplay) {
  const Request q = {"red apple", 9, 1, 949, 2, 1};
  // Closed: every request runs the module.
  ask(q);
  ask(q);
  EXPECT_EQ(module_.runs, 2);
  termmemo_open(&memo_);
  // A failed run, and runs that call the callback twice or never, are run
  // again when asked again.
  struct Case {
    int result;
    int callbacks;
  } cases[] = {{-1, 1}, {0, 2}, {0, 0}};
  for (const Case& c : cases) {
    module_.result = c.result;
    module_.callbacks = c.callbacks;
    const int before = module_.runs;
    int st1 = 0, st2 = 0;
    const std::string a = ask(q, true, false, &st1);
    const std::string b = ask(q, true, false, &st2);
    EXPECT_EQ(module_.runs, before + 2) << c.result << " " << c.callbacks;
    EXPECT_EQ(st1, c.result);
    EXPECT_EQ(st2, c.result);
    EXPECT_EQ(a.substr(0, a.find('|')), b.substr(0, b.find('|')));
  }
  module_.result = 0;
  module_.callbacks = 1;
  const std::string kept = ask(q);
  EXPECT_EQ(ask(q), kept);
  // Opened again, the memo starts empty: a module that answers otherwise
  // now (a reloaded dictionary) is heard.
  termmemo_open(&memo_);
  module_.extra_words = 1;
  const int before = module_.runs;
  const std::string now = ask(q);
  EXPECT_EQ(module_.runs, before + 1);
  EXPECT_NE(now.find("extra/"), std::string::npos) << now;
  // Closed, it answers nothing from what it held.
  termmemo_close(&memo_);
  ask(q);
  EXPECT_EQ(module_.runs, before + 2);
}

// Past its entries or its bytes a request is the module's every time,
// and still the right answer; what was kept before stays kept.
TEST_F(TermMemoTest, BoundedInEntriesAndBytes) {
  termmemo_open(&memo_);
  std::vector<std::string> texts;
  for (int i = 0; i <= TERMMEMO_MAX_ENTRIES; i++) texts.push_back("word" + std::to_string(i));
  std::vector<std::string> answers;
  for (const std::string& t : texts) answers.push_back(ask({t.c_str(), (int)t.size(), 1, 949, 2, 1}));
  int runs = module_.runs;
  for (int i = 0; i < TERMMEMO_MAX_ENTRIES; i++)
    EXPECT_EQ(ask({texts[i].c_str(), (int)texts[i].size(), 1, 949, 2, 1}), answers[i]) << i;
  EXPECT_EQ(module_.runs, runs);
  const std::string& last = texts.back();
  module_.runs = TERMMEMO_MAX_ENTRIES;  // its message's run number as before
  EXPECT_EQ(ask({last.c_str(), (int)last.size(), 1, 949, 2, 1}), answers.back());
  EXPECT_EQ(module_.runs, TERMMEMO_MAX_ENTRIES + 1);

  // One run whose records pass the bytes alone.
  termmemo_open(&memo_);
  module_.word_bytes = TERMMEMO_MAX_BYTES / 4;
  const Request big = {"a b c d e", 9, 1, 949, 2, 1};
  runs = module_.runs;
  const std::string a = ask(big), b = ask(big);
  EXPECT_EQ(module_.runs, runs + 2);
  EXPECT_EQ(a.substr(0, a.find('|')), b.substr(0, b.find('|')));
  EXPECT_NE(a.find(std::string(TERMMEMO_MAX_BYTES / 4, 'e') + "/"), std::string::npos);
}

}  // namespace
