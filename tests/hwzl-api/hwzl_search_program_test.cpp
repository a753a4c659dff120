// The search end to end through libhwzl.so and its public header alone: a
// table FILE of 2,000 Korean and English documents made from tests/data, two
// small tables MAIL and HIST that FILE's chain expressions reach into, and a
// table of statements whose expected ids come from a small model of the
// documents below, never from the kernel.
//
// The documents. C is tests/data/search/corpus.txt (24 lines "rowid|title|
// body", UTF-8, made CP949 here); E is the lines of tests/data/summary/
// news.txt, tests/data/html/ascii.txt and tests/data/html/korean-euckr.txt
// (CP949 or ASCII as they are), in that order. Document i (0..1999) is the
// record i of FILE:
//   TITLE     C[i % 24].title
//   BODY      C[(i + i / 24) % 24].body, and when i % 3 == 0 a blank and
//             E[(i / 3) % |E|] after it
//   KEY       i % 5 == 4: MAIL's key of mail (i / 5) % 60, "\" and "a<i>"
//             (an attachment inside a mail); otherwise "/docs/<ko|en>/"
//             (ko when TITLE holds a Korean word) and "p*<i>.txt" when
//             i % 500 == 1, "px<i>.txt" when i % 500 == 2, else
//             "d<i, four digits>.txt"
//   REC_TIME  (i * 37) % 2000 (every value once)
//   TIME      i % 7
//   TYPE      "0" for an attachment, else "2" when i % 2 == 0, else "3"
//   CAT       "a" for i % 10 == 0, "b" for 1..2, "c" for 3..5, "d" for 6..9
//             (groups of distinct sizes)
//   A_MAIL_KEY the mail's key for an attachment, else empty
// Documents i % 97 == 50 are put into the trash box after the insert.
// MAIL j (0..59): KEY "/mail/box<j % 3>.mbox\<j>", M_TYPE "L" for even j,
// else "E", REC_TIME j * 10. HIST h (0..99): KEY the key of document h * 20,
// STATE "open" when h % 3 == 0, else "closed"; and HIST 100 with a key that
// names no document.
//
// Words are the blank-separated runs of a text (the stand-in language
// module loaded as the Korean module cuts text at blanks); a word's
// location is its place in its field from 0. The model of a full-text
// condition over the index ix_doc (TITLE, BODY) evaluates the method's
// word rule field by field and unites the fields' records, except the
// THRUINDEX methods, which look at both fields together.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/sys/sy-iconv_fixture.h"
#include "tests/tqv-test-scratch.h"

namespace {

using Ids = std::vector<int>;
using Words = std::vector<std::string>;


Words split(const std::string& s) {
  Words out;
  std::istringstream in(s);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path, std::ios::binary);
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

bool has_korean(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

struct Doc {
  int id;
  std::string key, title, body, type, cat, mail_key;
  int rec_time, time;
  Words fields[2];  // TITLE, BODY
  bool trashed;
};

struct Mail {
  std::string key, m_type;
  int rec_time;
};

struct Hist {
  std::string key, state;
};

constexpr int kDocs = 2000;
constexpr int kMails = 60;

std::string mail_key(int j) { return "/mail/box" + std::to_string(j % 3) + ".mbox\\" + std::to_string(j); }

// The documents, mails and history entries by the rule of the file comment.
struct Corpus {
  std::vector<Doc> docs;
  std::vector<Mail> mails;
  std::vector<Hist> hist;

  Corpus() {
    std::vector<std::pair<std::string, std::string>> c;
    for (const std::string& l : lines(std::string(TQV_SOURCE_DIR) + "/tests/data/search/corpus.txt")) {
      if (l[0] == '#') continue;
      size_t a = l.find('|'), b = l.find('|', a + 1);
      c.push_back({cp949(l.substr(a + 1, b - a - 1)), cp949(l.substr(b + 1))});
    }
    std::vector<std::string> e;
    for (const char* f : {"summary/news.txt", "html/ascii.txt", "html/korean-euckr.txt"})
      for (const std::string& l : lines(std::string(TQV_SOURCE_DIR) + "/tests/data/" + f)) e.push_back(l);
    for (int j = 0; j < kMails; j++) mails.push_back({mail_key(j), j % 2 == 0 ? "L" : "E", j * 10});
    for (int i = 0; i < kDocs; i++) {
      Doc d;
      d.id = i;
      d.title = c[(size_t)i % c.size()].first;
      d.body = c[(size_t)(i + i / 24) % c.size()].second;
      if (i % 3 == 0) d.body += " " + e[(size_t)(i / 3) % e.size()];
      bool attachment = i % 5 == 4;
      if (attachment) {
        d.mail_key = mail_key((i / 5) % kMails);
        d.key = d.mail_key + "\\a" + std::to_string(i);
      } else {
        char name[32];
        if (i % 500 == 1)
          snprintf(name, sizeof name, "p*%d.txt", i);
        else if (i % 500 == 2)
          snprintf(name, sizeof name, "px%d.txt", i);
        else
          snprintf(name, sizeof name, "d%04d.txt", i);
        d.key = std::string("/docs/") + (has_korean(d.title) ? "ko/" : "en/") + name;
      }
      d.rec_time = (i * 37) % 2000;
      d.time = i % 7;
      d.type = attachment ? "0" : i % 2 == 0 ? "2" : "3";
      int m = i % 10;
      d.cat = m == 0 ? "a" : m <= 2 ? "b" : m <= 5 ? "c" : "d";
      d.fields[0] = split(d.title);
      d.fields[1] = split(d.body);
      d.trashed = i % 97 == 50;
      docs.push_back(d);
    }
    for (int h = 0; h < 100; h++) hist.push_back({docs[(size_t)h * 20].key, h % 3 == 0 ? "open" : "closed"});
    hist.push_back({"/docs/en/none.txt", "open"});
  }
};

const Corpus& corpus() {
  static const Corpus c;
  return c;
}

// ---- The model ----

// The ids of the live documents that pass.
Ids live_where(const std::function<bool(const Doc&)>& pass) {
  Ids out;
  for (const Doc& d : corpus().docs)
    if (!d.trashed && pass(d)) out.push_back(d.id);
  return out;
}

// The places of every word of a field of the corpus, made once per field:
// the fields never move, so their addresses name them.
const std::unordered_map<std::string, std::vector<int>>& places_of(const Words& f) {
  static std::unordered_map<const Words*, std::unordered_map<std::string, std::vector<int>>> made;
  auto at = made.find(&f);
  if (at != made.end()) return at->second;
  auto& m = made[&f];
  for (size_t k = 0; k < f.size(); k++) m[f[k]].push_back((int)k);
  return m;
}

const std::vector<int>& places(const Words& f, const std::string& w) {
  static const std::vector<int> none;
  const auto& m = places_of(f);
  auto at = m.find(w);
  return at == m.end() ? none : at->second;
}

bool in_field(const Words& f, const std::string& w) { return places_of(f).count(w) > 0; }

// Every pair of successive query words found with the right one lo..hi
// places after the left one, in one field: a chain of two words at most, so
// "some pair of places" is the whole rule.
bool pair_within(const Words& f, const std::string& a, const std::string& b, int lo, int hi) {
  for (int x : places(f, a))
    for (int y : places(f, b))
      if (y - x >= lo && y - x <= hi) return true;
  return false;
}

// Some places of the words, in order, each lo..hi after the one before.
bool chain_within(const Words& f, const Words& q, int hi, size_t k = 0, int after = -1) {
  if (k == q.size()) return true;
  for (int x : places(f, q[k]))
    if ((k == 0 || (x - after >= 0 && x - after <= hi)) && chain_within(f, q, hi, k + 1, x)) return true;
  return false;
}

int matched(const Words& f, const Words& q) {
  std::set<std::string> s;
  for (const std::string& w : q)
    if (in_field(f, w)) s.insert(w);
  return (int)s.size();
}

// At least this many of n words for SOMEWORD.
int someword_minimum(int n) {
  static const int table[] = {1, 2, 2, 2, 3, 3, 4, 4, 4, 5};
  return n <= 0 ? 1 : table[std::min(n, 10) - 1];
}

enum Rule { ANY, SOME, ALL, ALL_THRU, SOME_THRU, ORDER_IN, NEAR_IN, EXACT_VALUE };

// One full-text condition over ix_doc: words, rule and distance.
Ids fulltext(const std::string& value, Rule rule, int distance = 0) {
  Words q = split(value);
  return live_where([&](const Doc& d) {
    const Words& t = d.fields[0];
    const Words& b = d.fields[1];
    switch (rule) {
      case ALL_THRU: {
        for (const std::string& w : q)
          if (!in_field(t, w) && !in_field(b, w)) return false;
        return true;
      }
      case SOME_THRU: {
        int n = 0;
        for (const std::string& w : q) n += in_field(t, w) || in_field(b, w);
        return n >= someword_minimum((int)q.size());
      }
      default:
        break;
    }
    for (const Words* f : {&t, &b}) {
      int m = matched(*f, q);
      bool ok = false;
      switch (rule) {
        case ANY:
          ok = m > 0;
          break;
        case SOME:
          ok = m >= someword_minimum((int)q.size());
          break;
        case ALL:
          ok = m == (int)std::set<std::string>(q.begin(), q.end()).size();
          break;
        case ORDER_IN:
          ok = q.size() >= 2 && chain_within(*f, q, distance);
          break;
        case EXACT_VALUE:
          ok = in_field(*f, value);
          break;
        case NEAR_IN:
          ok = q.size() == 2 && (pair_within(*f, q[0], q[1], 0, distance) || pair_within(*f, q[1], q[0], 0, distance));
          break;
        default:
          break;
      }
      if (ok) return true;
    }
    return false;
  });
}

// SIMILAR with a record number: each field's words of that record (fewer
// than ten here, so all of them), any of them in the same field.
Ids similar(int record) {
  const Doc& r = corpus().docs[(size_t)record];
  return live_where([&](const Doc& d) {
    for (int f = 0; f < 2; f++)
      if (matched(d.fields[f], r.fields[f]) > 0) return true;
    return false;
  });
}

// PROXKEYMATCH: each word stands for the keys of its field's index next to
// it in byte order, the five at or after it and the five before it (six
// each way when the word itself is a key); all words in one field.
Ids proximity(const Words& q) {
  // The keys of each field; they stay for trashed records too.
  std::vector<std::string> keys[2];
  for (int f = 0; f < 2; f++) {
    std::set<std::string> s;
    for (const Doc& x : corpus().docs) s.insert(x.fields[f].begin(), x.fields[f].end());
    keys[f].assign(s.begin(), s.end());
  }
  return live_where([&](const Doc& d) {
    for (int f = 0; f < 2; f++) {
      bool all = true;
      for (const std::string& w : q) {
        const std::vector<std::string>& k = keys[f];
        size_t at = (size_t)(std::lower_bound(k.begin(), k.end(), w) - k.begin());
        size_t n = at < k.size() && k[at] == w ? 6 : 5;
        std::set<std::string> near;
        for (size_t i = at; i < k.size() && i < at + n; i++) near.insert(k[i]);
        for (size_t i = at >= n ? at - n : 0; i < at; i++) near.insert(k[i]);
        bool hit = false;
        for (const std::string& x : d.fields[f]) hit = hit || near.count(x) > 0;
        all = all && hit;
      }
      if (all) return true;
    }
    return false;
  });
}

// A key pattern as the engine writes it: a backslash takes the next
// character literally, an unescaped "*" stands for any run of characters.
bool key_matches(const std::string& key, const std::string& pattern, size_t k = 0, size_t p = 0) {
  while (p < pattern.size()) {
    if (pattern[p] == '*') {
      for (size_t s = k; s <= key.size(); s++)
        if (key_matches(key, pattern, s, p + 1)) return true;
      return false;
    }
    char c = pattern[p];
    if (c == '\\' && p + 1 < pattern.size()) c = pattern[++p];
    if (k >= key.size() || key[k] != c) return false;
    k++, p++;
  }
  return k == key.size();
}

Ids both(const Ids& a, const Ids& b) {
  Ids out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}
Ids either(const Ids& a, const Ids& b) {
  Ids out;
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}
Ids without(const Ids& a, const Ids& b) {
  Ids out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// The ids in the order of a key of the documents (ties by id).
Ids ordered(Ids ids, const std::function<long(const Doc&)>& key, bool desc) {
  const auto& docs = corpus().docs;
  std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) {
    long x = key(docs[(size_t)a]), y = key(docs[(size_t)b]);
    if (x != y) return desc ? x > y : x < y;
    return a < b;
  });
  return ids;
}

// Quotes a key for a condition: backslash and apostrophe escaped.
std::string quoted(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '\\' || c == '\'' || c == '*') out += '\\';
    out += c;
  }
  return out;
}

// ---- The kernel side ----

// One kernel folder for the whole program: the three tables are made once
// (the documents in four bulk inserts of 500 inside one write transaction)
// and every test only reads them.
class SearchProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(scratch_.make("hwzl"));
    dir_ = scratch_.path();
    std::string data = dir_ + "/data";
    for (const char* d : {"/v", "/l", "/data"}) mkdir((dir_ + d).c_str(), 0700);
    std::error_code ec;
    std::filesystem::copy_file(std::string(TQV_FIXTURE_MODULE_DIR) + "/lang_standin.mod", data + "/vrx005.mod", ec);
    ASSERT_FALSE(ec) << ec.message();
    std::filesystem::copy_file(std::string(TQV_DATA_DIR) + "/vrx048.mod", data + "/vrx048.mod", ec);
    ASSERT_FALSE(ec) << ec.message();
    std::ofstream(dir_ + "/docs.rc") << "VOLUME_DEVICE = \"" << dir_ << "/v\"\nLOG_DEVICE = \"" << dir_ << "/l\"\n";
    std::string conf = dir_ + "/sys.rc";
    std::ofstream(conf) << "SYS_LOG = \"" << dir_ << "/kernel.log\"\nVOLUME = DOCS, \"" << dir_
                        << "/docs.rc\"\nDATA_LOCATION = \"" << data << "\"\n[KOREAN]\nMBCS_STOP_LEVEL = 1\n";
    char docs[] = "DOCS";
    ASSERT_EQ(ts_sys_initialize(msg_, conf.c_str()), 0) << msg_;
    ASSERT_EQ(ts_sys_create_volume(msg_, docs, 0), 0) << msg_;
    ASSERT_EQ(ts_session_connect(msg_, &session_), 0) << msg_;
    ASSERT_EQ(ts_volume_open(msg_, session_, docs, 0, &volume_), 0) << msg_;
    ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
    make_mail();
    make_hist();
    make_file();
    ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
  }
  static void TearDownTestSuite() {
    if (table_ >= 0) ts_table_close(msg_, table_);
    table_ = -1;
    ts_sys_finalize();
    scratch_.remove();
  }
  void SetUp() override { ASSERT_GE(table_, 0) << "the tables were not made"; }

  static int open_new(const char* name, std::vector<std::pair<const char*, const char*>> fields) {
    std::vector<char*> names, types;
    for (auto& f : fields) {
      names.push_back((char*)f.first);
      types.push_back((char*)f.second);
    }
    std::string n = name;
    EXPECT_EQ(
        ts_volume_create_table(msg_, volume_, n.data(), names.data(), types.data(), (int)names.size(), nullptr, 0), 0)
        << msg_;
    int handle = -1, count = 0;
    EXPECT_EQ(ts_table_open(msg_, volume_, n.data(), &handle, &count), 0) << msg_;
    return handle;
  }
  // An index named "ix_" and its first field, on the given fields.
  static void index(int handle, std::vector<const char*> fields, const char* name = nullptr) {
    std::string n = name ? name : std::string("ix_") + fields[0];
    std::vector<char*> f;
    for (const char* x : fields) f.push_back((char*)x);
    ASSERT_EQ(ts_table_create_index(msg_, handle, n.data(), f.data(), (int)f.size()), 0) << n << ": " << msg_;
  }
  // Records of texts, inserted in one bulk call.
  static void insert(int handle, const std::vector<std::vector<std::string>>& rows) {
    std::vector<char*> values;
    std::vector<int> lengths;
    for (const auto& r : rows)
      for (const std::string& v : r) {
        values.push_back((char*)v.data());
        lengths.push_back((int)v.size());
      }
    ASSERT_EQ(ts_table_insert_record_bulk(msg_, handle, values.data(), lengths.data(), (int)rows[0].size(),
                                          (int)rows.size(), 0, 0),
              0)
        << msg_;
  }
  static void make_mail() {
    int h =
        open_new("MAIL", {{"KEY", "STRING VERBATIM PRIMARY"}, {"M_TYPE", "STRING VERBATIM"}, {"REC_TIME", "INT32"}});
    for (const char* f : {"KEY", "M_TYPE", "REC_TIME"}) index(h, {f});
    std::vector<std::vector<std::string>> rows;
    for (const Mail& m : corpus().mails) rows.push_back({m.key, m.m_type, std::to_string(m.rec_time)});
    insert(h, rows);
    ASSERT_EQ(ts_table_close(msg_, h), 0) << msg_;
  }
  static void make_hist() {
    int h = open_new("HIST", {{"KEY", "STRING VERBATIM"}, {"STATE", "STRING VERBATIM"}});
    for (const char* f : {"KEY", "STATE"}) index(h, {f});
    std::vector<std::vector<std::string>> rows;
    for (const Hist& x : corpus().hist) rows.push_back({x.key, x.state});
    insert(h, rows);
    ASSERT_EQ(ts_table_close(msg_, h), 0) << msg_;
  }
  static void make_file() {
    int h = open_new("FILE", {{"KEY", "STRING VERBATIM PRIMARY"},
                              {"TITLE", "TEXT"},
                              {"BODY", "TEXT"},
                              {"REC_TIME", "INT32"},
                              {"TIME", "INT32"},
                              {"TYPE", "STRING VERBATIM"},
                              {"CAT", "STRING VERBATIM"},
                              {"A_MAIL_KEY", "STRING VERBATIM NULL"}});
    index(h, {"TITLE", "BODY"}, "ix_doc");
    for (const char* f : {"KEY", "REC_TIME", "TIME", "TYPE", "CAT", "A_MAIL_KEY"}) index(h, {f});
    std::vector<std::vector<std::string>> rows;
    for (const Doc& d : corpus().docs)
      rows.push_back(
          {d.key, d.title, d.body, std::to_string(d.rec_time), std::to_string(d.time), d.type, d.cat, d.mail_key});
    for (size_t at = 0; at < rows.size(); at += 500)
      insert(h, std::vector<std::vector<std::string>>(rows.begin() + (long)at,
                                                      rows.begin() + (long)std::min(rows.size(), at + 500)));
    std::vector<int> trash;
    for (const Doc& d : corpus().docs)
      if (d.trashed) trash.push_back(d.id);
    int deleted = 0;
    ASSERT_EQ(ts_table_delete_record_by_id(msg_, h, trash.data(), (int)trash.size(), 1, &deleted), 0) << msg_;
    ASSERT_EQ(deleted, (int)trash.size());
    table_ = h;
  }

  struct Page {
    int rc = -1;
    Ids ids;
    std::vector<unsigned> ranks;
    int total = -1;
    std::string keywords;
  };
  // A statement through ts_table_retrieve (or ts_table_select): the page of
  // count ids from start, the total and the keyword text.
  static Page run(const std::string& where, const std::string& clauses = "", int start = 0, int count = kDocs,
                  bool select = false, int keyword_size = 512) {
    Page p;
    std::vector<int> ids((size_t)count + 1, -1);
    std::vector<int> ranks((size_t)count + 1, 0);
    std::vector<char> keywords((size_t)keyword_size + 8, '#');
    keywords[0] = 'x';
    int returned = -1;
    std::string w = where, c = clauses;
    msg_[0] = 0;
    p.rc = select ? ts_table_select(msg_, table_, w.data(), c.data(), 0, 0, start, ids.data(), count, &returned,
                                    &p.total, keywords.data(), keyword_size)
                  : ts_table_retrieve(msg_, table_, w.data(), c.data(), 0, 0, start, ids.data(), ranks.data(), count,
                                      &returned, &p.total, keywords.data(), keyword_size);
    for (size_t i = (size_t)keyword_size; i < keywords.size(); i++) EXPECT_EQ(keywords[i], '#') << where;
    if (p.rc == 0 && returned >= 0) {
      p.ids.assign(ids.begin(), ids.begin() + returned);
      p.ranks.assign(ranks.begin(), ranks.begin() + returned);
    }
    p.keywords = keywords.data();
    return p;
  }
  // The ids of a statement, ascending; {-1} when it fails.
  static Ids sorted_ids(const std::string& where, const std::string& clauses = "", bool select = false) {
    Page p = run(where, clauses, 0, kDocs, select);
    if (p.rc != 0) return {-1};
    Ids v = p.ids;
    std::sort(v.begin(), v.end());
    EXPECT_EQ(p.total, (int)v.size()) << where;
    return v;
  }

  static inline TqvScratchDir scratch_;
  static std::string dir_;
  static char msg_[1024];
  static int session_, volume_, table_;
};

std::string SearchProgram::dir_;
char SearchProgram::msg_[1024];
int SearchProgram::session_ = -1, SearchProgram::volume_ = -1, SearchProgram::table_ = -1;

std::string ko(const char* utf8) { return cp949(utf8); }

// Synonyms from the daemon function: apple stands also for 사과, tree for
// 나무 (the Korean words of the corpus), any other word for nothing.
struct SynonymRequest {
  int32_t dictionary;
  const char* text;
  int32_t mode;
  char* arena;
  int32_t arena_size;
};
struct SynonymResult {
  int32_t count;
  char** texts;
};

std::string synonym_of(const std::string& word) {
  if (word == "apple") return cp949("사과");
  if (word == "tree") return cp949("나무");
  return "";
}

int synonyms(char*, void* result, void* request) {
  static thread_local std::string text;
  static thread_local char* texts[1];
  SynonymRequest* q = (SynonymRequest*)request;
  SynonymResult* r = (SynonymResult*)result;
  text = synonym_of(q->text);
  texts[0] = text.data();
  r->count = text.empty() ? 0 : 1;
  r->texts = texts;
  return 0;
}

// The words of the value, each standing for itself or its synonym.
Ids synonym_words(const std::string& value, bool thru_index) {
  Words q = split(value);
  auto hit = [&](const Words& f, const std::string& w) {
    return in_field(f, w) || (!synonym_of(w).empty() && in_field(f, synonym_of(w)));
  };
  return live_where([&](const Doc& d) {
    bool in_one = false;
    for (const Words& f : d.fields) {
      bool all = true;
      for (const std::string& w : q) all = all && hit(f, w);
      in_one = in_one || all;
    }
    if (!thru_index) return in_one;
    for (const std::string& w : q)
      if (!hit(d.fields[0], w) && !hit(d.fields[1], w)) return false;
    return true;
  });
}

// The model sets of the statements below.
Ids key_like(const std::string& pattern) {
  return live_where([&](const Doc& d) { return key_matches(d.key, pattern); });
}

// The program's statements in three parts, run by one test so that the
// tables are made once per run of the program.
struct Sections : SearchProgram {
  static void full_text_methods_and_synonyms();
  static void engine_keys_where_parts_and_chains();
  static void clauses_paging_trash_box_and_keywords();
};

void Sections::full_text_methods_and_synonyms() {
  struct Case {
    std::string where;
    Ids want;
  };
  const Case cases[] = {
      {"ix_doc = 'apple'", fulltext("apple", ANY)},
      {"ix_doc = 'red apple' NATURAL", fulltext("red apple", ANY)},
      {"ix_doc = 'red apple' ANYWORD", fulltext("red apple", ANY)},
      {"ix_doc = 'red apple' ALLWORD", fulltext("red apple", ALL)},
      {"ix_doc = 'red apple' ALLWORDTHRUINDEX", fulltext("red apple", ALL_THRU)},
      {"ix_doc = 'red apple pear tree' SOMEWORD", fulltext("red apple pear tree", SOME)},
      {"ix_doc = 'red apple pear tree' SOMEWORDTHRUINDEX", fulltext("red apple pear tree", SOME_THRU)},
      {"ix_doc = 'red apple' ALLWORDNORANK", fulltext("red apple", ALL)},
      {"ix_doc = 'red apple' ANYWORDNORANK", fulltext("red apple", ANY)},
      {"ix_doc = 'the river' ALLORDER", fulltext("the river", ORDER_IN, 1 << 20)},
      {"ix_doc = 'the river' ALLORDERIN5", fulltext("the river", ORDER_IN, 5)},
      {"ix_doc = 'the river' ALLORDERIN10", fulltext("the river", ORDER_IN, 10)},
      {"ix_doc = 'the river' ALLORDERIN25", fulltext("the river", ORDER_IN, 25)},
      {"ix_doc = 'river the' ALLIN5", fulltext("river the", NEAR_IN, 5)},
      {"ix_doc = 'river the' ALLIN10", fulltext("river the", NEAR_IN, 10)},
      {"ix_doc = 'river the' ALLIN25", fulltext("river the", NEAR_IN, 25)},
      {"ix_doc = 'tree apple' ALLADJACENT", fulltext("tree apple", NEAR_IN, 1)},
      {"ix_doc = 'tree apple' ALLORDERADJACENT", fulltext("tree apple", ORDER_IN, 1)},
      {"ix_doc = '" + ko("사과 나무") + "' ALLORDERADJACENT", fulltext(ko("사과 나무"), ORDER_IN, 1)},
      {"ix_doc = '" + ko("배 강") + "' ALLWORD", fulltext(ko("배 강"), ALL)},
      {"ix_doc = 'red apple' NATURALTHRUINDEX", fulltext("red apple", ANY)},
      {"ix_doc = 'red apple' NATURAL1", fulltext("red apple", ANY)},
      {"ix_doc = 'red apple' NATURAL2", fulltext("red apple", ANY)},
      {"ix_doc = 'red apple' NATURAL3", fulltext("red apple", ANY)},
      {"ix_doc = 'red apple' NATURAL21", fulltext("red apple", ANY)},
      {"ix_doc = 'red apple' NATURAL32", fulltext("red apple", ANY)},
      {"ix_doc = 'red apple' NATURAL321", fulltext("red apple", ANY)},
      {"ix_doc = 'red apple' SUBKEYMATCH", fulltext("red apple", ALL)},
      {"ix_doc = 'red appl' SUPERKEYMATCH", fulltext("red apple", ALL)},
      {"ix_doc = 'red apple' PROXKEYMATCH", proximity({"red", "apple"})},
      {"ix_doc = 'rivet' PROXKEYMATCH", proximity({"rivet"})},
      {"ix_doc = '" + ko("사과나무") + "' BIPARTKEYMATCH", fulltext(ko("사과 나무"), ORDER_IN, 1)},
      {"ix_doc = 'sugarcanegrows' TRIPARTKEYMATCH", fulltext("sugar cane grows", ORDER_IN, 1)},
      {"ix_doc = 'sugarcanegrowsnear' QUADRAPARTKEYMATCH", fulltext("sugar cane grows near", ORDER_IN, 1)},
      {"ix_doc = '5' SIMILAR", similar(5)},
      {"ix_doc = 'apple & tree' BOOLEAN", fulltext("apple tree", ALL)},
      {"ix_doc = 'sugar | boat' BOOLEAN", fulltext("sugar boat", ANY)},
      {"ix_doc = 'apple ! green' BOOLEAN", without(fulltext("apple", ANY), fulltext("green", ANY))},
      {"ix_doc = 'the ~1 river' BOOLEAN", fulltext("the river", ORDER_IN, 1)},
      {"ix_doc = '" + ko("사과") + "' EXACT", fulltext(ko("사과"), EXACT_VALUE)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.want.empty()) << c.where;
    EXPECT_EQ(sorted_ids(c.where), c.want) << c.where << ": " << msg_;
  }
  // EXACT takes the whole value as one key: no key of a text field holds
  // a blank.
  EXPECT_EQ(fulltext("red apple", EXACT_VALUE), Ids{});
  EXPECT_EQ(sorted_ids("ix_doc = 'red apple' EXACT"), Ids{}) << msg_;

  // The same methods as queries of the handle's query list, run by
  // ts2_table_search and by ts_table_qx_search, with their keywords.
  struct Query {
    std::string value;
    int method;
    Ids want;
  };
  const Query queries[] = {
      {"red apple", 0, fulltext("red apple", ANY)},
      {"red apple pear tree", 2, fulltext("red apple pear tree", SOME)},
      {"red apple", 3, fulltext("red apple", ALL)},
      {"the river", 4, fulltext("the river", ORDER_IN, 1 << 20)},
      {"tree apple", 7, fulltext("tree apple", NEAR_IN, 1)},
      {ko("사과 나무"), 8, fulltext(ko("사과 나무"), ORDER_IN, 1)},
      {"apple ! green", 9, without(fulltext("apple", ANY), fulltext("green", ANY))},
      {"red apple", 12, fulltext("red apple", ALL_THRU)},
      {"river the", 17, fulltext("river the", NEAR_IN, 5)},
  };
  for (const Query& q : queries) {
    std::string value = q.value, ix = "ix_doc";
    for (bool qx : {false, true}) {
      ASSERT_EQ(ts2_table_add_search_query(msg_, table_, ix.data(), value.data(), nullptr, q.method, -1, 0, 0, 0, 0), 0)
          << msg_;
      std::vector<int> ids(kDocs), ranks(kDocs);
      int returned = -1, total = -1, length = -1, used = -1;
      char keywords[64] = "x", slot[2][64] = {"x", "x"};
      char* slots[2] = {slot[0], slot[1]};
      int lengths[2] = {-1, -1};
      int r = qx ? ts_table_qx_search(msg_, table_, ids.data(), ranks.data(), nullptr, &returned, &total, 0, kDocs, 2,
                                      slots, lengths, &used, 64)
                 : ts2_table_search(msg_, table_, ids.data(), ranks.data(), 0, kDocs, &returned, &total, keywords,
                                    &length, (int)sizeof keywords);
      ASSERT_EQ(r, 0) << value << " " << q.method << ": " << msg_;
      ids.resize((size_t)returned);
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(ids, q.want) << value << " " << q.method << (qx ? " (qx)" : "");
      EXPECT_EQ(total, (int)q.want.size()) << value << " " << q.method;
      if (q.method == 9) continue;
      if (qx) {
        EXPECT_EQ(used, 1) << value << " " << q.method;
        EXPECT_EQ(std::string(slot[0]), value) << q.method;
      } else {
        EXPECT_EQ(std::string(keywords), value) << q.method;
        EXPECT_EQ(length, (int)value.size()) << q.method;
      }
    }
  }
  {
    ASSERT_EQ(ts2_register_daemon_module_func(msg_, (char*)"MOD_SYN::GetSynonymList", nullptr, synonyms), 0) << msg_;
    ASSERT_EQ(ts2_table_set_search_condition(msg_, table_, 1, 0), 0) << msg_;
    struct Case {
      std::string where;
      Ids want;
    };
    const Case cases[] = {
        {"ix_doc = 'apple tree' ALLWORDSYN", synonym_words("apple tree", false)},
        {"ix_doc = 'apple river' ALLWORDTHRUINDEXSYN", synonym_words("apple river", true)},
        {"ix_doc = 'apple' SYNONYM", synonym_words("apple", false)},
        {"ix_doc = 'apple' NATURAL SYNONYM", synonym_words("apple", false)},
    };
    for (const Case& c : cases) {
      EXPECT_FALSE(c.want.empty()) << c.where;
      EXPECT_EQ(sorted_ids(c.where), c.want) << c.where << ": " << msg_;
    }
    // The synonyms reach beyond the words themselves.
    EXPECT_NE(synonym_words("apple", false), fulltext("apple", ANY));
    EXPECT_EQ(ts2_table_set_search_condition(msg_, table_, 1, -1), 0) << msg_;
    ts2_register_daemon_module_func(msg_, (char*)"MOD_SYN::GetSynonymList", nullptr, nullptr);
  }
}

// Where parts of bracketed conditions, chains into MAIL and HIST, record
// ids and key conditions.
void Sections::engine_keys_where_parts_and_chains() {
  {
    const auto& docs = corpus().docs;
    const Doc& att = docs[9];
    struct Case {
      std::string where;
      Ids want;
    };
    const Case cases[] = {
        {"KEY = '" + quoted(att.key) + "'", {9}},
        {"KEY = '" + quoted("/mail/box1.mbox\\") + "*' BOOLEAN", key_like(quoted("/mail/box1.mbox\\") + "*")},
        {"KEY = '/docs/en/p\\**' BOOLEAN", key_like("/docs/en/p\\**")},
        {"KEY = '/docs/en/p*' BOOLEAN", key_like("/docs/en/p*")},
        {"REC_TIME < 100", live_where([](const Doc& d) { return d.rec_time < 100; })},
        {"REC_TIME < 300 AND NOT TIME = 3", live_where([](const Doc& d) { return d.rec_time < 300 && d.time != 3; })},
        {"TYPE = '2' AND NOT TIME = 3 AND (CAT = 'a' OR CAT = 'b')",
         live_where([](const Doc& d) { return d.type == "2" && d.time != 3 && (d.cat == "a" || d.cat == "b"); })},
    };
    for (const Case& c : cases) {
      EXPECT_FALSE(c.want.empty()) << c.where;
      EXPECT_EQ(sorted_ids(c.where), c.want) << c.where << ": " << msg_;
    }
  }

  const auto& c = corpus();
  auto mails = [&](const std::function<bool(const Mail&)>& pass) {
    std::set<std::string> keys;
    for (const Mail& m : c.mails)
      if (pass(m)) keys.insert(m.key);
    return live_where([&](const Doc& d) { return keys.count(d.mail_key) > 0; });
  };
  auto hist = [&](const std::string& state) {
    std::set<std::string> keys;
    for (const Hist& h : c.hist)
      if (h.state == state) keys.insert(h.key);
    return live_where([&](const Doc& d) { return keys.count(d.key) > 0; });
  };
  auto cat = [](const char* v) { return live_where([&](const Doc& d) { return d.cat == v; }); };
  auto time = [](int v) { return live_where([&](const Doc& d) { return d.time == v; }); };
  const std::string apple = ko("사과");
  struct Case {
    std::string where;
    Ids want;
  };
  const Case cases[] = {
      {"A_MAIL_KEY in MAIL.{KEY|<REC_TIME < 200 AND M_TYPE = 'L'>}",
       mails([](const Mail& m) { return m.rec_time < 200 && m.m_type == "L"; })},
      {"KEY in HIST.{KEY|<STATE = 'open'>}", hist("open")},
      {"<TYPE = '2'> AND KEY in HIST.{KEY|<STATE = 'closed'>}",
       both(live_where([](const Doc& d) { return d.type == "2"; }), hist("closed"))},
      {"<ix_doc = 'boat' ALLWORD> OR A_MAIL_KEY IN MAIL.{KEY|M_TYPE = 'E'}",
       either(fulltext("boat", ALL), mails([](const Mail& m) { return m.m_type == "E"; }))},
      {"[ix_doc = 'river' ALLWORD] AND [KEY in HIST.{KEY|STATE = 'open'}]", both(fulltext("river", ALL), hist("open"))},
      {"[CAT = 'a'] ANDNOT [A_MAIL_KEY in MAIL.{KEY|REC_TIME >= 300}]",
       without(cat("a"), mails([](const Mail& m) { return m.rec_time >= 300; }))},
      {"[ix_doc = 'apple'] OR [ix_doc = '" + apple + "']", either(fulltext("apple", ANY), fulltext(apple, ANY))},
      {"([TIME = 1] OR [TIME = 2]) ANDNOT [CAT = 'd']", without(either(time(1), time(2)), cat("d"))},
      {"[TIME = 1] OR [TIME = 2] AND [CAT = 'd']", either(time(1), both(time(2), cat("d")))},
      {"$ROWID > 1990", live_where([](const Doc& d) { return d.id > 1990; })},
      {"$ROWID >= 10 AND $ROWID < 20", live_where([](const Doc& d) { return d.id >= 10 && d.id < 20; })},
      {"REC_TIME >= 100 AND REC_TIME < 150",
       live_where([](const Doc& d) { return d.rec_time >= 100 && d.rec_time < 150; })},
      {"CAT not like 'd'", live_where([](const Doc& d) { return d.cat != "d"; })},
      {"KEY like '/docs/ko/d00*'", key_like("/docs/ko/d00*")},
      {"TIME = 4; TIME = 5", time(4)},
  };
  for (const Case& x : cases) {
    EXPECT_FALSE(x.want.empty()) << x.where;
    EXPECT_EQ(sorted_ids(x.where), x.want) << x.where << ": " << msg_;
    EXPECT_EQ(sorted_ids(x.where, "", true), x.want) << x.where << " (select): " << msg_;
  }
}

void Sections::clauses_paging_trash_box_and_keywords() {
  const auto& docs = corpus().docs;
  auto rec_time = [](const Doc& d) { return (long)d.rec_time; };
  Ids type3 = live_where([](const Doc& d) { return d.type == "3"; });
  Ids by_time_desc = ordered(type3, rec_time, true);
  // Ordered pages: the whole run, a page from its middle and one past its end.
  Page p = run("TYPE = '3'", "ORDER BY REC_TIME DESC");
  ASSERT_EQ(p.rc, 0) << msg_;
  EXPECT_EQ(p.ids, by_time_desc);
  p = run("TYPE = '3'", "ORDER BY REC_TIME DESC", 37, 20);
  ASSERT_EQ(p.rc, 0) << msg_;
  EXPECT_EQ(p.ids, Ids(by_time_desc.begin() + 37, by_time_desc.begin() + 57));
  EXPECT_EQ(p.total, (int)type3.size());
  p = run("TYPE = '3'", "ORDER BY REC_TIME DESC", (int)type3.size(), 20, true);
  ASSERT_EQ(p.rc, 0) << msg_;
  EXPECT_EQ(p.ids, Ids{});
  EXPECT_EQ(p.total, (int)type3.size());
  // The clauses in the statement itself, and two keys.
  p = run("CAT = 'b' ORDER BY REC_TIME", "", 0, 10, true);
  ASSERT_EQ(p.rc, 0) << msg_;
  Ids cat_b = ordered(live_where([](const Doc& d) { return d.cat == "b"; }), rec_time, false);
  EXPECT_EQ(p.ids, Ids(cat_b.begin(), cat_b.begin() + 10));
  EXPECT_EQ(p.total, (int)cat_b.size());
  p = run("ix_doc = 'boat' ALLWORD", "ORDER BY TIME, $ROWID DESC");
  ASSERT_EQ(p.rc, 0) << msg_;
  EXPECT_EQ(p.ids, ordered(
                       fulltext("boat", ALL), [](const Doc& d) { return d.time * 10000L + (9999 - d.id); }, false));

  // GROUP BY: one record per value (its first), groups by ascending size;
  // the sizes differ, so the order is the model's alone.
  for (const std::string& where : {std::string(""), std::string("ix_doc = 'apple'")}) {
    Ids all = where.empty() ? live_where([](const Doc&) { return true; }) : fulltext("apple", ANY);
    std::map<std::string, Ids> groups;
    for (int id : all) groups[docs[(size_t)id].cat].push_back(id);
    std::vector<std::pair<size_t, int>> by_size;
    for (auto& [k, ids] : groups) by_size.push_back({ids.size(), ids[0]});
    std::sort(by_size.begin(), by_size.end());
    Ids want;
    for (size_t i = 0; i < by_size.size(); i++) {
      if (i > 0) {
        ASSERT_NE(by_size[i].first, by_size[i - 1].first) << where;
      }
      want.push_back(by_size[i].second);
    }
    p = run(where, "GROUP BY CAT");
    ASSERT_EQ(p.rc, 0) << where << ": " << msg_;
    EXPECT_EQ(p.ids, want) << where;
    EXPECT_EQ(p.total, (int)want.size()) << where;
  }
  // DISTINCT BY: one record per value (the first of the unranked key
  // selection), then ordered.
  p = run("CAT = 'c'", "DISTINCT BY TIME ORDER BY TIME DESC");
  ASSERT_EQ(p.rc, 0) << msg_;
  {
    std::map<int, int> first;
    for (int id : live_where([](const Doc& d) { return d.cat == "c"; }))
      if (!first.count(docs[(size_t)id].time)) first[docs[(size_t)id].time] = id;
    Ids want;
    for (auto it = first.rbegin(); it != first.rend(); ++it) want.push_back(it->second);
    EXPECT_EQ(p.ids, want);
    EXPECT_EQ(p.total, (int)want.size());
  }

  // The trash box in deletion order, paged; trashed records are in no
  // other answer.
  Ids trashed;
  for (const Doc& d : docs)
    if (d.trashed) trashed.push_back(d.id);
  p = run("TRASHBOX", "", 0, kDocs, true);
  ASSERT_EQ(p.rc, 0) << msg_;
  EXPECT_EQ(p.ids, trashed);
  EXPECT_EQ(p.total, (int)trashed.size());
  p = run("TRASHBOX", "", 5, 5, true);
  ASSERT_EQ(p.rc, 0) << msg_;
  EXPECT_EQ(p.ids, Ids(trashed.begin() + 5, trashed.begin() + 10));
  EXPECT_EQ(p.total, (int)trashed.size());
  p = run("", "", 0, kDocs, true);
  ASSERT_EQ(p.rc, 0) << msg_;
  EXPECT_EQ(p.ids, live_where([](const Doc&) { return true; }));
  EXPECT_EQ(both(sorted_ids("ix_doc = 'apple'"), trashed), Ids{});
  // The words a statement's full-text conditions matched: joined into the
  // keyword text of ts_table_select and ts_table_retrieve in the order the
  // conditions ran, or one per slot of ts_table_qx_retrieve, whose match
  // numbers name the slot of the condition that found each record (the later
  // one for a record both found). Key conditions match no words.
  {
    const std::string apple = ko("사과");
    struct Case {
      std::string where;
      std::string keywords;
    } cases[] = {
        {"ix_doc = 'red apple' ALLWORD", "red apple"},
        {"[ix_doc = 'river'] OR [ix_doc = 'boat']", "river boat"},
        {"[ix_doc = '" + apple + "'] AND [CAT = 'a']", apple},
        {"<ix_doc = 'boat' ALLWORD> OR A_MAIL_KEY IN MAIL.{KEY|M_TYPE = 'E'}", "boat"},
        {"CAT = 'a' OR TIME = 3", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
      for (bool select : {false, true}) {
        Page p = run(c.where, "", 0, 10, select);
        ASSERT_EQ(p.rc, 0) << c.where << ": " << msg_;
        EXPECT_EQ(p.keywords, c.keywords) << c.where << (select ? " (select)" : "");
      }
    }
    // A keyword text stops before the first keyword that does not fit with
    // its blank and the NUL.
    EXPECT_EQ(run("[ix_doc = 'river'] OR [ix_doc = 'boat']", "", 0, 10, false, 10).keywords, "river");
    EXPECT_EQ(run("[ix_doc = 'river'] OR [ix_doc = 'boat']", "", 0, 10, false, 11).keywords, "river boat");
    EXPECT_EQ(run("[ix_doc = 'river'] OR [ix_doc = 'boat']", "", 0, 10, true, 5).keywords, "");
    // At most 50 keywords: of 52 conditions the last two leave none.
    {
      std::set<std::string> vocabulary;
      for (const Doc& d : corpus().docs)
        for (const Words& f : d.fields)
          for (const std::string& w : f)
            if (w.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) vocabulary.insert(w);
      ASSERT_GE(vocabulary.size(), 52u);
      std::string where, first50;
      Ids any;
      int n = 0;
      for (auto w = vocabulary.begin(); n < 52; ++w, ++n) {
        where += (n ? " OR [ix_doc = '" : "[ix_doc = '") + *w + "']";
        if (n < 50) first50 += (n ? " " : "") + *w;
        any = either(any, fulltext(*w, ANY));
      }
      Page p = run(where, "", 0, kDocs, false, 4096);
      ASSERT_EQ(p.rc, 0) << msg_;
      EXPECT_EQ(p.keywords, first50);
      std::sort(p.ids.begin(), p.ids.end());
      EXPECT_EQ(p.ids, any);
    }

    // The slots of ts_table_qx_retrieve and the match numbers.
    Ids river = fulltext("river", ANY), boat = fulltext("boat", ANY), all = either(river, boat);
    std::vector<int> ids(all.size() + 1), numbers(all.size() + 1, -1), lengths(4, -1);
    std::vector<unsigned> ranks(all.size() + 1);
    char slot[4][16];
    char* slots[4] = {slot[0], slot[1], slot[2], slot[3]};
    int returned = -1, total = -1, used = -1;
    ASSERT_EQ(ts_table_qx_retrieve(msg_, table_, ids.data(), ranks.data(), numbers.data(), &returned, &total, 0,
                                   (int)all.size(), 4, slots, lengths.data(), &used, 16,
                                   (char*)"[ix_doc = 'river'] OR [ix_doc = 'boat']", (char*)"ORDER BY $ROWID", 0, 0),
              0)
        << msg_;
    ASSERT_EQ(used, 2);
    EXPECT_STREQ(slot[0], "river");
    EXPECT_EQ(lengths[0], 5);
    EXPECT_STREQ(slot[1], "boat");
    EXPECT_EQ(lengths[1], 4);
    ids.resize((size_t)returned);
    EXPECT_EQ(ids, all);
    EXPECT_EQ(total, (int)all.size());
    for (size_t i = 0; i < ids.size(); i++) {
      bool b = std::binary_search(boat.begin(), boat.end(), ids[i]);
      EXPECT_EQ(numbers[i], b ? 1 : 0) << ids[i];
    }
  }
}

TEST_F(SearchProgram, EveryStatementAnswersAsTheModelSays) {
  {
    SCOPED_TRACE("full-text methods and synonyms");
    Sections::full_text_methods_and_synonyms();
  }
  {
    SCOPED_TRACE("engine keys, where parts and chains");
    Sections::engine_keys_where_parts_and_chains();
  }
  {
    SCOPED_TRACE("clauses, paging, trash box and keywords");
    Sections::clauses_paging_trash_box_and_keywords();
  }
}

}  // namespace
