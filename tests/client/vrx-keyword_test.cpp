// EXTRACT KEYWORDS, EXPAND QUERY, MONITOR THREADS and the dictionary
// statements through VRXC_Query on a local link, with the product's
// keyword library (vrx005.mod and its dictionaries) and synonym module
// from the build's data location:
// - the keywords and counts of a page of the Korean GIMP manual are those
//   of the keyword library called directly with the kernel's settings;
// - the lines of a query show each word's position, as the kernel's own
//   extraction gives it;
// - paging by the displayed count, the prompt and the total line;
// - EXPAND QUERY prints the synonyms the Korean synonym source holds;
// - MONITOR THREADS without the engine daemon, and its table;
// - RELOAD USER DIC traces its line and the stop word is gone after it;
// - BUILD DATA without its module, and with test modules.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "client/hwzm.h"
#include "client/statements/exec/vrx-exec-dictionary.h"
#include "client/statements/exec/vrx-exec-keyword.h"
#include "src-ts/hwzl.h"
#include "tests/client/vrx_query_fixture.h"
#include "tests/hwzm-api/hwzm_fixture.h"

namespace {

// The text of one page of the manual: the markup dropped, quotes and
// backslashes left out (they would end or escape the statement's string),
// blanks run together.
std::string manual_page_text(const char* file) {
  std::ifstream in(std::string("/usr/share/gimp/2.0/help/ko/") + file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string html = s.str(), text;
  bool tag = false;
  for (char c : html) {
    if (c == '<') tag = true;
    if (!tag && c != '\'' && c != '"' && c != '\\' && c != '&') text += (c == '\n' || c == '\t') ? ' ' : c;
    if (c == '>') {
      tag = false;
      text += ' ';
    }
  }
  std::string packed;
  for (char c : text)
    if (!(c == ' ' && (packed.empty() || packed.back() == ' '))) packed += c;
  return vrx_to_cp949(packed, false);
}

// The keyword library called directly, as the kernel sets it up for a
// Korean document in CP949 with the default settings.
struct KeywordLibrary {
  void* lib = nullptr;
  struct Dictionary;
  struct Extractor;
  int (*load_data)(char*, const char*, Dictionary**) = nullptr;
  int (*unload_data)(char*, Dictionary*) = nullptr;
  int (*create)(char*, Dictionary*, Extractor**) = nullptr;
  int (*destroy)(char*, Extractor*) = nullptr;
  int (*set_option)(char*, Extractor*, unsigned, int) = nullptr;
  int (*index_document)(char*, Extractor*, term_callback, void*, const char*, int, int, int) = nullptr;
  ~KeywordLibrary() {
    if (lib) dlclose(lib);
  }
  bool open(const std::string& data) {
    lib = dlopen((data + "/vrx005.mod").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    load_data = (decltype(load_data))dlsym(lib, "MARDO_K_load_data");
    unload_data = (decltype(unload_data))dlsym(lib, "MARDO_K_unload_data");
    create = (decltype(create))dlsym(lib, "MARDO_K_create_extractor");
    destroy = (decltype(destroy))dlsym(lib, "MARDO_K_destroy_extractor");
    set_option = (decltype(set_option))dlsym(lib, "MARDO_K_set_option");
    index_document = (decltype(index_document))dlsym(lib, "MARDO_K_index_document_string");
    return load_data && unload_data && create && destroy && set_option && index_document;
  }
};

using Keywords = std::vector<std::pair<std::string, int>>;

void collect_keywords(_term_data* terms, int count, void* user) {
  for (int i = 0; i < count; i++)
    ((Keywords*)user)->emplace_back(std::string(terms[i].text, (size_t)terms[i].length), terms[i].count);
}

void collect_positions(_term_data* terms, int count, void* user) {
  for (int i = 0; i < count; i++)
    ((Keywords*)user)
        ->emplace_back(std::string(terms[i].text, (size_t)terms[i].length), sy_term_slot_value(terms[i].positions));
}

class KeywordStatements : public LocalLink {
 protected:
  std::string more_conf() override {
    return "TEMP = \"" + dir_ + "\"\nVOLUME = web, { //127.0.0.1:1/docs }\n[KOREAN]\nUSER_DIC_FOR_SYNONYM = \"" +
           std::string(TQV_SOURCE_DIR) + "/modules/thesaurus/data/k7llf.txt\"\n";
  }
  int run(const std::string& text) {
    VrxPages collected;
    int rc = VRXC_Query(err_, link_, "", volume_name_, text.c_str(), vrx_keep_page, &collected);
    pages_ = collected.seen;
    return rc;
  }
  // The keywords of one EXTRACT KEYWORDS page, as (text, number) pairs.
  Keywords shown(const std::string& output, bool document) {
    Keywords out;
    std::regex line(document ? "^(\\d+): '(.*)' \\((\\d+)\\)$" : "^(\\d+): '(.*)' (-?\\d+)$");
    for (const std::string& l : vrx_lines(output)) {
      std::smatch m;
      if (std::regex_match(l, m, line)) out.emplace_back(m[2], std::stoi(m[3]));
    }
    return out;
  }
  char volume_name_[64] = "";
  std::vector<VrxPage> pages_;
};

TEST_F(KeywordStatements, DocumentKeywordsAreTheLibrarysOwn) {
  std::string text = manual_page_text("filters-render.html");
  ASSERT_GT(text.size(), 100u) << "gimp-help-ko is installed by tools/deps.sh";
  ASSERT_EQ(run("extract keywords from document '" + text + "' pagelength = 100000 ;"), 0) << err_;
  ASSERT_EQ(pages_.size(), 1u);
  Keywords statement = shown(pages_[0].output, true);

  KeywordLibrary k;
  ASSERT_TRUE(k.open(TQV_DATA_DIR)) << dlerror();
  char msg[1024] = "";
  KeywordLibrary::Dictionary* d = nullptr;
  KeywordLibrary::Extractor* x = nullptr;
  ASSERT_EQ(k.load_data(msg, TQV_DATA_DIR, &d), 0) << msg;
  ASSERT_EQ(k.create(msg, d, &x), 0) << msg;
  // The kernel's Korean settings by default, then the document level 2.
  const int options[][2] = {{0, 2},  {1, 2}, {2, 1},  {3, 1},  {17, 0}, {4, 0},  {5, 0},   {6, 0},  {7, 1},  {8, 0},
                            {15, 0}, {9, 0}, {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 12}, {16, 0}, {15, 0}, {1, 2}};
  for (const auto& o : options) ASSERT_EQ(k.set_option(msg, x, (unsigned)o[0], o[1]), 0) << msg;
  Keywords direct;
  ASSERT_EQ(k.index_document(msg, x, collect_keywords, &direct, text.data(), (int)text.size(), 1, 1), 0) << msg;
  k.destroy(msg, x);
  k.unload_data(msg, d);
  ASSERT_GT(direct.size(), 20u);
  EXPECT_EQ(statement, direct);
  EXPECT_EQ(vrx_lines(pages_[0].output).back(), "Total " + std::to_string(direct.size()) + " keywords.");
}

TEST_F(KeywordStatements, QueryLinesShowPositions) {
  const char* query = "alpha beta gamma delta";
  ASSERT_EQ(run(std::string("extract keywords from query '") + query + "' ;"), 0) << err_;
  ASSERT_EQ(pages_.size(), 1u);
  Keywords statement = shown(pages_[0].output, false);
  Keywords kernel;
  char msg[1024] = "";
  ASSERT_EQ(
      ts_mod_extract_keyword_from_query_string(msg, collect_positions, &kernel, query, (int)strlen(query), 0, 0, -1), 0)
      << msg;
  ASSERT_EQ(kernel.size(), 4u);
  EXPECT_EQ(statement, kernel);
  // The positions differ from word to word: the count (1 for every found
  // term) is not what is shown.
  std::set<int> positions;
  for (const auto& k : kernel) positions.insert(k.second);
  EXPECT_EQ(positions.size(), 4u);
  EXPECT_EQ(vrx_lines(pages_[0].output).back(), "Total 4 keywords.");
}

TEST_F(KeywordStatements, KeywordPages) {
  std::string text;
  for (int i = 0; i < 45; i++) text += "zq" + std::to_string(1000 + i) + " ";
  ASSERT_EQ(run("extract keywords from document '" + text + "' pagelength = 100000 ;"), 0) << err_;
  Keywords all = shown(pages_[0].output, true);
  ASSERT_GE(all.size(), 45u);
  const int n = (int)all.size();
  ASSERT_EQ(run("extract keywords from document '" + text + "' ;"), 0) << err_;
  ASSERT_EQ(pages_.size(), (size_t)(n + 19) / 20);
  Keywords paged;
  for (size_t p = 0; p < pages_.size(); p++) {
    SCOPED_TRACE(p);
    std::vector<std::string> l = vrx_lines(pages_[p].output);
    int first = (int)p * 20, last = std::min(n, first + 20);
    ASSERT_EQ(l.size(), (size_t)(last - first + 1));
    EXPECT_EQ(l[0].rfind(std::to_string(first) + ": '", 0), 0u) << l[0];
    if (last < n) {
      EXPECT_EQ(l.back(), std::to_string(last) + " of " + std::to_string(n) + " keywords displayed. Continue(Y/n)? ");
    } else {
      EXPECT_EQ(l.back(), "Total " + std::to_string(n) + " keywords.");
    }
    Keywords k = shown(pages_[p].output, true);
    paged.insert(paged.end(), k.begin(), k.end());
  }
  EXPECT_EQ(paged, all);
  // A page length below one shows one keyword a page.
  ASSERT_EQ(run("extract keywords from document 'zq1 zq2' pagelength = 0 ;"), 0) << err_;
  EXPECT_EQ(pages_.size(), shown(pages_.back().output, true).size() + pages_.size() - 1);
  EXPECT_EQ(vrx_lines(pages_[0].output).size(), 2u);
  // One keyword: no plural.
  ASSERT_EQ(run("extract keywords from query 'zq7' ;"), 0) << err_;
  EXPECT_EQ(vrx_lines(pages_[0].output).back(), "Total 1 keyword.");
}

TEST_F(KeywordStatements, TheCallbackPagesAndGroupsTheTotal) {
  // 1,234 records of the kernel's form, straight into the callback.
  std::vector<std::string> texts(1234);
  std::vector<_term_data> terms(texts.size());
  for (size_t i = 0; i < texts.size(); i++) {
    texts[i] = "w" + std::to_string(i);
    terms[i] = {texts[i].data(), (int32_t)texts[i].size(), 2, sy_term_slot_of((int32_t)i + 5), nullptr};
  }
  VrxOutput out = {};
  int displayed = 1220, more = -1, length = -1;
  VrxKeywordPage page = {0, &displayed, 20, &more, &out, 0, &length, "document"};
  vrx_keyword_page_callback(terms.data(), (int)terms.size(), &page);
  EXPECT_EQ(page.status, 0);
  EXPECT_EQ(displayed, 1234);
  EXPECT_EQ(more, 0);
  std::vector<std::string> l = vrx_lines(std::string(out.text, (size_t)out.length));
  ASSERT_EQ(l.size(), 15u);
  EXPECT_EQ(l[0], "1220: 'w1220' (2)");
  EXPECT_EQ(l.back(), "Total 1,234 keywords.");
  EXPECT_EQ(length, out.length);
  // The query form shows the position slot; a line is cut to its room.
  texts[0] = std::string(400, 'x');
  terms[0].text = texts[0].data();
  terms[0].length = 400;
  displayed = 0;
  page.source = "QUERY";
  page.page_length = 2;
  vrx_keyword_page_callback(terms.data(), (int)terms.size(), &page);
  l = vrx_lines(std::string(out.text, (size_t)out.length));
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].size(), (size_t)VRX_KEYWORD_LINE_SIZE - 2);
  EXPECT_EQ(l[1], "1: 'w1' 6");
  EXPECT_EQ(l[2], "2 of 1234 keywords displayed. Continue(Y/n)? ");
  EXPECT_EQ(more, 1);
  vrx_out_free(&out);
}

// The synonyms of a word in the product's compiled dictionary k7llf.dat,
// read by the synonym module itself.
std::vector<std::string> dictionary_synonyms(const std::string& word) {
  std::vector<std::string> out;
  void* lib = dlopen((std::string(TQV_DATA_DIR) + "/vrx018.mod").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return out;
  auto init = (int (*)(char*, const char*, void**))dlsym(lib, "syn_initialize");
  auto final = (int (*)(char*, void*))dlsym(lib, "syn_finalize");
  auto search = (int (*)(char*, void*, const char*, int, const char**, int*, int, int*))dlsym(lib, "syn_search");
  char msg[1024] = "";
  void* handle = nullptr;
  if (init && final && search && init(msg, (std::string(TQV_DATA_DIR) + "/k7llf.dat").c_str(), &handle) == 0) {
    const char* words[128];
    int lengths[128], count = 0;
    if (search(msg, handle, word.data(), (int)word.size(), words, lengths, 128, &count) == 0)
      for (int i = 0; i < count; i++) out.emplace_back(words[i], (size_t)lengths[i]);
    final(msg, handle);
  }
  dlclose(lib);
  return out;
}

TEST_F(KeywordStatements, ExpandQueryPrintsTheSynonymsOfTheDictionary) {
  // 컴퓨터 (computer) and 이메일 (e-mail) in CP949; the second has a synonym
  // of two words.
  for (const std::string word : {"\xC4\xC4\xC7\xBB\xC5\xCD", "\xC0\xCC\xB8\xDE\xC0\xCF"}) {
    std::vector<std::string> synonyms = dictionary_synonyms(word);
    ASSERT_GE(synonyms.size(), 3u);
    ASSERT_EQ(run("expand query '" + word + "' ;"), 0) << err_;
    ASSERT_EQ(pages_.size(), 1u);
    std::vector<std::string> l = vrx_lines(pages_[0].output);
    std::vector<std::string> printed;
    std::regex line("^(\\d+) : '(.*)'$");
    for (size_t i = 0; i + 1 < l.size(); i++) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(l[i], m, line)) << l[i];
      EXPECT_EQ(std::stoi(m[1]), (int)i);
      printed.push_back(m[2]);
    }
    EXPECT_EQ(std::set<std::string>(printed.begin(), printed.end()),
              std::set<std::string>(synonyms.begin(), synonyms.end()));
    EXPECT_EQ(printed.size(), synonyms.size());
    EXPECT_EQ(l.back(), "Total " + std::to_string(synonyms.size()) + " synonyms.");
  }
  ASSERT_EQ(run("expand query 'zzqqxx' ;"), 0) << err_;
  EXPECT_EQ(pages_[0].output, "0 : 'zzqqxx'\nTotal 1 synonym.\n");
  ASSERT_EQ(run("expand query '' ;"), 0) << err_;
  EXPECT_EQ(pages_[0].output, "Total 0 synonym.\n");
}

TEST_F(KeywordStatements, MonitorThreadsWithoutTheDaemon) {
  ASSERT_EQ(run("monitor threads ;"), 0) << err_;
  ASSERT_EQ(pages_.size(), 1u);
  EXPECT_EQ(pages_[0].output, "managing threads not created.\n");
}

TEST_F(KeywordStatements, TheThreadTable) {
  // The kernel's profile creates no accelerator threads: no rows of them.
  std::vector<VrxThreadRow> rows = vrx_accelerator_thread_rows();
  EXPECT_TRUE(rows.empty());
  rows.push_back({"Accelerator", "0", "4242", "IDLE", "7", "7F001000 (  64 KB)"});
  rows.push_back({"Transaction Handler", "12", "5", "BUSY", "123456", "00001000 (   4 KB)"});
  VrxOutput out = {};
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  ASSERT_EQ(vrx_print_thread_table(err, rows, &out), 0) << err;
  EXPECT_EQ(std::string(out.text, (size_t)out.length),
            "+---------------------+----+------+------+--------+--------------------+\n"
            "| TYPE                | ID | PID  | STAT |    AGE | STACK USAGE        |\n"
            "+---------------------+----+------+------+--------+--------------------+\n"
            "| Accelerator         |  0 | 4242 | IDLE |      7 | 7F001000 (  64 KB) |\n"
            "| Transaction Handler | 12 |    5 | BUSY | 123456 | 00001000 (   4 KB) |\n"
            "+---------------------+----+------+------+--------+--------------------+\n");
  vrx_out_free(&out);
}

TEST_F(KeywordStatements, ReloadUserDictionaries) {
  // "zqstop" is a keyword until it is made a stop word.
  ASSERT_EQ(run("extract keywords from query 'zqstop zqkeep' ;"), 0) << err_;
  Keywords before = shown(pages_[0].output, false);
  ASSERT_EQ(before.size(), 2u);
  std::string stop = dir_ + "/stop.txt";
  write(stop, "zqstop\n");
  ASSERT_EQ(run("reload user dic for Stop Word " + stop + " ;"), 0) << err_;
  EXPECT_NE(log_text().find("stop word dic '" + stop + "' loaded successfully.\n"), std::string::npos) << log_text();
  ASSERT_EQ(run("extract keywords from query 'zqstop zqkeep' ;"), 0) << err_;
  Keywords after = shown(pages_[0].output, false);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].first, "zqkeep");
  // A dictionary that cannot be read: the kernel's message, no trace line.
  std::string missing = dir_ + "/missing.txt";
  EXPECT_LT(run("reload user dic for stop word " + missing + " ;"), 0);
  EXPECT_STRNE(err_, "");
  EXPECT_EQ(log_text().find("stop word dic '" + missing), std::string::npos);
  // The coined words and synonyms, and CONTROL MORPHEME DICTIONARY, which
  // traces nothing.
  std::string coined = dir_ + "/coined.txt", synonyms = dir_ + "/syn.txt";
  write(coined, "zqcoined\n");
  write(synonyms, "zqa, zqb\n");
  ASSERT_EQ(run("reload user dic for coined word '" + coined + "' ;reload user dic for synonym " + synonyms + " ;"), 0)
      << err_;
  EXPECT_NE(log_text().find("coined word dic '" + coined + "' loaded successfully.\n"), std::string::npos);
  EXPECT_NE(log_text().find("synonym dic '" + synonyms + "' loaded successfully.\n"), std::string::npos);
  ASSERT_EQ(run("expand query 'zqa' ;"), 0) << err_;
  EXPECT_NE(pages_[0].output.find("'zqb'"), std::string::npos) << pages_[0].output;
  size_t traced = log_text().size();
  ASSERT_EQ(run("control morpheme dictionary operation load " + coined + " ;"), 0) << err_;
  EXPECT_EQ(log_text().size(), traced);
  EXPECT_LT(run("control morpheme dictionary operation load " + missing + " ;"), 0);
  EXPECT_STRNE(err_, "");
}

TEST_F(KeywordStatements, DictionaryExecutorsRefuseOtherKinds) {
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  intptr_t args[4] = {(intptr_t) "x.txt", (intptr_t) "GRAMMAR", 0, 0};
  EXPECT_EQ(vrx_exec_reload_user_dic(err, args), -1);
  EXPECT_STREQ(err, "unknown dic type.");
  args[0] = (intptr_t) "ACQUIRE";
  EXPECT_EQ(vrx_exec_control_morpheme(err, args), -1);
  EXPECT_STREQ(err, "unknown operation 'ACQUIRE'.");
  intptr_t extract[6] = {(intptr_t) "TEXT", (intptr_t) "x", 0, 0, 20, -1};
  VrxOutput out = {};
  int displayed = 0, more = 0;
  EXPECT_EQ(vrx_exec_extract_keyword(err, extract, &displayed, &out, &more), -1);
  EXPECT_STREQ(err, "DOCUMENT|QUERY expected.");
  vrx_out_free(&out);
}

TEST_F(KeywordStatements, BuildDataWithoutItsModule) {
  ASSERT_EQ(run("create volume by force DOCS ;use volume DOCS ;create table DOC(TITLE\tstring null) ;"), 0) << err_;
  EXPECT_EQ(run("control query suggestion dictionary operation acquire from DOC (TITLE) ;"), -1);
  EXPECT_STREQ(err_, "term suggestion pack not installed.");
  EXPECT_NE(log_text().find("BUILD DATA/ term suggestion pack not installed.\n"), std::string::npos);
  EXPECT_EQ(run("use volume web ;control query suggestion dictionary operation acquire from DOC (TITLE) ;"), -1);
  EXPECT_STREQ(err_, "not applicable to aggregated tables.");
}

// A kernel whose data location is a folder of the test's, where each case
// puts the module file it needs.
class SuggestionModule : public KernelFolder {
 protected:
  void SetUp() override {
    KernelFolder::SetUp();
    data_ = dir_ + "/data";
    mkdir(data_.c_str(), 0700);
    std::ofstream(conf_, std::ios::app) << "DATA_LOCATION = \"" << data_ << "\"\n";
    char msg[1024] = "";
    ASSERT_EQ(ts_sys_initialize(msg, conf_.c_str()), 0) << msg;
  }
  void install(const std::string& from) {
    std::filesystem::remove(data_ + "/vrx002.mod");
    std::filesystem::copy_file(from, data_ + "/vrx002.mod");
  }
  int build(int limit, int language) {
    err_[0] = 0;
    return vrx_exec_build_suggestion_data(err_, "DOCS", "DOC", fields_, 2, limit, language, 0);
  }
  std::string data_;
  char title_[6] = "TITLE", body_[5] = "BODY";
  char* fields_[2] = {title_, body_};
  char err_[VRXC_ERROR_BUFFER_SIZE] = "";
};

TEST_F(SuggestionModule, LoadedForTheStatement) {
  const std::string fixtures = TQV_FIXTURE_MODULE_DIR;
  EXPECT_EQ(build(5, 0), -1);
  EXPECT_STREQ(err_, "term suggestion pack not installed.");
  // A library without the entry, and a file that is no library.
  install(fixtures + "/zip_half.mod");
  EXPECT_EQ(build(5, 0), -1);
  EXPECT_STREQ(err_, "'vrx002.mod' corrupted.");
  std::filesystem::remove(data_ + "/vrx002.mod");
  write(data_ + "/vrx002.mod", "not a library");
  EXPECT_EQ(build(5, 0), -1);
  EXPECT_STREQ(err_, "'vrx002.mod' corrupted.");
  install(fixtures + "/vrs_builder.mod");
  // A positive result is success; the arguments reach the entry in order,
  // language 0 as the configured one.
  EXPECT_EQ(build(5, 0), 0) << err_;
  EXPECT_EQ(build(99, 0), -3);
  EXPECT_EQ(std::string(err_), "vrs DOCS DOC 2 TITLE,BODY 99 " + std::to_string(ts_sys_conf_get_language()) + " 0 1");
  EXPECT_EQ(build(99, 7), -3);
  EXPECT_EQ(std::string(err_), "vrs DOCS DOC 2 TITLE,BODY 99 7 0 1");
  // A failure without a message gets the statement's.
  EXPECT_EQ(build(98, 0), -1);
  EXPECT_STREQ(err_, "failed to build term suggestion data.");
}

}  // namespace
