// Audio conditions with the test audio modules: the indexing module gives
// one key per sample, the ranking module ranks a record by its (record,
// location) pairs over all keys. The records' keys are written out in
// their values and posted by a stand-in indexer under their "%08X" texts,
// so every rank below is worked out from the postings:
//
//   field a1: key 0001 -> record 0 at 1 2, record 1 at 5
//             key 0002 -> record 1 at 3
//             key 0005 -> records 10 .. 159 at 1
//             key 0006 -> record 4 at 1 2 3
//   field a2: key 0001 -> record 2 at 1
//             key 0002 -> record 0 at 1 2 3
//             key 0003 -> record 3 at 1 2 3
//             key 0006 -> record 4 at 1
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-mod-audio-filter.h"
#include "src-ts/ts-mod-ref.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-opref-kind.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp-env.h"
#include "src-ts/ts-hnd.h"
#include "src-ts2/qx-adeva.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

using Ranked = std::vector<std::pair<int32_t, uint32_t>>;

// (id, rank) pairs of an audio condition on the index; {-1, 0} alone on
// failure, which hands out nothing.
Ranked ranked(C_TABLE_HANDLE* h, char* msg, const char* index, const char* value) {
  msg[0] = 0;
  int32_t* ids = nullptr;
  uint32_t* ranks = nullptr;
  int32_t count = -1;
  if (adeva_audio_condition_list(h, msg, index, value, &ids, &ranks, &count) < 0) {
    EXPECT_EQ(ids, nullptr);
    EXPECT_EQ(count, 0);
    return {{-1, 0}};
  }
  Ranked out;
  for (int32_t i = 0; i < count; i++) out.push_back({ids[i], ranks[i]});
  srch_heap_free(ids);
  srch_heap_free(ranks);
  return out;
}

class AudioCondition : public KernelFolder {
 protected:
  // Which modules the data location holds.
  virtual bool with_ranking() const { return true; }
  void SetUp() override {
    KernelFolder::SetUp();
    std::string data = dir_ + "/data";
    std::filesystem::create_directory(data);
    std::error_code ec;
    std::filesystem::copy_file(std::string(TQV_FIXTURE_MODULE_DIR) + "/audio_index.mod", data + "/vrx070.mod", ec);
    ASSERT_FALSE(ec) << ec.message();
    if (with_ranking()) {
      std::filesystem::copy_file(std::string(TQV_FIXTURE_MODULE_DIR) + "/audio_rank.mod", data + "/vrx073.mod", ec);
      ASSERT_FALSE(ec) << ec.message();
    }
    write(conf_, "SYS_LOG = \"" + log_ + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\nDATA_LOCATION = \"" + data +
                     "\"\n");
    ASSERT_EQ(ts_sys_initialize(msg_, conf_.c_str()), 0) << msg_;
    ASSERT_EQ(ts_sys_create_volume(msg_, volume_name_, 0), 0) << msg_;
    ASSERT_EQ(ts_session_connect(msg_, &session_), 0) << msg_;
    ASSERT_EQ(ts_volume_open(msg_, session_, volume_name_, 0, &volume_), 0) << msg_;
    ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
    char* names[] = {(char*)"id", (char*)"a1", (char*)"a2"};
    char* types[] = {(char*)"STRING PRIMARY", (char*)"AUDIO NULL", (char*)"AUDIO NULL"};
    ASSERT_EQ(ts_volume_create_table(msg_, volume_, (char*)"SND", names, types, 3, nullptr, 0), 0) << msg_;
    int count = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)"SND", &table_, &count), 0) << msg_;
    char* one[] = {(char*)"a1"};
    char* both[] = {(char*)"a1", (char*)"a2"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_a1", one, 1), 0) << msg_;
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_both", both, 2), 0) << msg_;
    ftix_set_media_indexers(nullptr, index_audio);
    for (int i = 0; i < 160; i++) {
      std::string id = std::to_string(i), a1, a2;
      if (i == 0) a1 = "0001:1,2", a2 = "0002:1,2,3";
      if (i == 1) a1 = "0001:5;0002:3";
      if (i == 2) a2 = "0001:1";
      if (i == 3) a2 = "0003:1,2,3";
      if (i == 4) a1 = "0006:1,2,3", a2 = "0006:1";
      if (i >= 10) a1 = "0005:1";
      char* values[] = {id.data(), a1.data(), a2.data()};
      int lengths[] = {(int)id.size(), (int)a1.size(), (int)a2.size()};
      ASSERT_EQ(ts_table_insert_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
    }
    h_ = find_table_handle(msg_, table_);
    ASSERT_NE(h_, nullptr) << msg_;
  }
  void TearDown() override {
    if (table_ >= 0) ts_table_close(msg_, table_);
    ftix_set_media_indexers(nullptr, nullptr);
    KernelFolder::TearDown();
  }
  // The stand-in indexer of the AUDIO values below: "key:location,...;..."
  // with keys of four hexadecimal digits, handed to the audio sink as they
  // are written.
  static int index_audio(char*, const T_FIELD_INFO*, const char* value, int length, const T_TERM_SINKS* sinks) {
    std::vector<uint32_t> codes;
    std::vector<std::vector<uint16_t>> at;
    std::string text(value, (size_t)length);
    for (size_t from = 0; from < text.size();) {
      size_t end = text.find(';', from);
      std::string part = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
      codes.push_back((uint32_t)std::stoul(part.substr(0, 4), nullptr, 16));
      at.emplace_back();
      for (size_t p = 5; p < part.size();) {
        size_t comma = part.find(',', p);
        at.back().push_back((uint16_t)std::stoi(part.substr(p, comma == std::string::npos ? std::string::npos : comma - p)));
        p = comma == std::string::npos ? part.size() : comma + 1;
      }
      from = end == std::string::npos ? text.size() : end + 1;
    }
    if (codes.empty()) return 1;
    std::vector<int32_t> counts;
    std::vector<const uint16_t*> lists;
    for (auto& l : at) {
      counts.push_back((int32_t)l.size());
      lists.push_back(l.data());
    }
    sinks->audio(codes.data(), counts.data(), lists.data(), (int)codes.size(), sinks->user);
    return 0;
  }
  Ranked audio(const char* index, const char* value) { return ranked(h_, msg_, index, value); }

  char msg_[SY_MSG_SIZE] = "";
  char volume_name_[8] = "DOCS";
  int session_ = -1, volume_ = -1, table_ = -1;
  C_TABLE_HANDLE* h_ = nullptr;
};


TEST_F(AudioCondition, RanksTheRecordsOfTheQueryKeysOverEveryFieldOfTheIndex) {
  const struct {
    const char* index;
    const char* value;
    Ranked want;
  } cases[] = {
      {"ix_a1", "00010002", {{0, 2}, {1, 2}}},
      {"ix_a1", "0001", {{0, 2}, {1, 1}}},
      {"a1", "0002", {{1, 1}}},
      // Both fields: record 0 keeps the larger of its ranks 2 and 3.
      {"ix_both", "00010002", {{0, 3}, {1, 2}, {2, 1}}},
      {"ix_both", "0003", {{3, 3}}},
      {"ix_both", "0006", {{4, 3}}},
      {"ix_both", "00030003", {{3, 6}}},
      // Lower-case digits; a key never posted is no error.
      {"ix_both", "000a", {}},
      {"ix_both", "00090001", {{0, 2}, {1, 1}, {2, 1}}},
      // No samples, no keys, no records.
      {"ix_both", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(audio(c.index, c.value), c.want) << c.index << " " << c.value << ": " << msg_;
  // At most 100 records of one field: the 150 records of key 0005 give
  // the first hundred, each once.
  Ranked many = audio("ix_a1", "0005");
  ASSERT_EQ(many.size(), 100u) << msg_;
  EXPECT_EQ(many.front(), (std::pair<int32_t, uint32_t>{10, 1}));
  EXPECT_EQ(many.back(), (std::pair<int32_t, uint32_t>{109, 1}));
}

// Each audio condition writes its trace lines to standard output: the
// sample count and value length once, the field and key count and the
// ranking's record count per field of the index; counts only, never a
// sample or a key.
TEST_F(AudioCondition, TraceLinesGiveCountsOnly) {
  testing::internal::CaptureStdout();
  Ranked r = audio("ix_both", "00010002");
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(r, (Ranked{{0, 3}, {1, 2}, {2, 1}})) << msg_;
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 5u) << out;
  EXPECT_EQ(lines[0], "EEEE 1. pcm_data_size=2, strlen(para_value)=8");
  for (int f = 0; f < 2; f++) {
    EXPECT_EQ(lines[1 + 2 * f].rfind("DEBUG: C_AUDIO_EVA::EvaluateAudioField 1: para_field_no=", 0), 0u) << out;
    EXPECT_NE(lines[1 + 2 * f].find(", para_dnakey_count="), std::string::npos) << out;
    EXPECT_EQ(lines[2 + 2 * f].rfind("DEBUG: C_AUDIO_EVA::EvaluateAudioField 2: eval_audio_count=", 0), 0u) << out;
  }
  EXPECT_EQ(out.find("0001"), std::string::npos) << "no sample of the value: " << out;
  // A value that does not decode still writes its first line.
  testing::internal::CaptureStdout();
  audio("ix_a1", "00G1");
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("EEEE 1. pcm_data_size=", 0), 0u);
}

TEST_F(AudioCondition, RefusalsCarryTheirMessagesAndLeaveNothing) {
  const struct {
    const char* index;
    const char* value;
    const char* want;
  } cases[] = {
      {"ix_a1", "00010", "invalid audio hexa string query (C84891)"},
      {"ix_a1", "000100020", "invalid audio hexa string query (C84891)"},
      {"ix_a1", "00G1", "invalid audio hexa string query (C84891)"},
      {"ix_a1", "0001 002", "invalid audio hexa string query (C84891)"},
      {"nope", "0001", "cannot get index field schema 'nope' (C29130)"},
      // The indexing module's own failure.
      {"ix_a1", "7FFF7FFF0001", "bad samples"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(audio(c.index, c.value), (Ranked{{-1, 0}})) << c.value;
    EXPECT_STREQ(msg_, c.want) << c.value;
  }
  // The evaluator's result is empty after a failure, also when it held one.
  C_AUDIO_EVA e;
  adeva_init(&e, h_);
  ASSERT_EQ(adeva_eval_audio_condition(&e, msg_, "ix_a1", "0001"), 0) << msg_;
  EXPECT_EQ(e.count, 2);
  EXPECT_LT(adeva_eval_audio_condition(&e, msg_, "ix_a1", "00G1"), 0);
  EXPECT_EQ(e.count, 0);
  EXPECT_EQ(e.ids, nullptr);
  adeva_free(&e);
}

TEST_F(AudioCondition, ValuesDecodeFourDigitsToASample) {
  const struct {
    const char* value;
    std::vector<int16_t> want;
  } cases[] = {
      {"00010002", {1, 2}}, {"FFFF", {-1}}, {"7fFf8000", {0x7FFF, (int16_t)0x8000}}, {"", {}}, {nullptr, {}},
  };
  for (const auto& c : cases) {
    int16_t* samples = nullptr;
    int32_t count = -1;
    ASSERT_EQ(adeva_decode_value(msg_, c.value, &samples, &count), 0) << msg_;
    EXPECT_EQ(std::vector<int16_t>(samples, samples + count), c.want) << (c.value ? c.value : "null");
    srch_heap_free(samples);
  }
}

// The same conditions reach the audio evaluation from a statement through
// the search exports, and combine with the other leaves. The export scales
// ranks to its own range, so the records are listed by falling rank.
TEST_F(AudioCondition, StatementsHandAudioConditionsToTheAudioEvaluation) {
  const struct {
    const char* where;
    std::vector<int> want;  // by falling rank, ties by id
  } cases[] = {
      {"ix_both = '00010002'", {0, 1, 2}},  // ranks 3, 2, 1
      {"a1 = '0002'", {1}},
      {"ix_both = '00010002' AND id = '1'", {1}},
      {"ix_a1 = '0006' OR a1 = '0002'", {4, 1}},  // ranks 3, 1
      {"ix_both = '000a'", {}},
  };
  for (const auto& c : cases) {
    std::string where = c.where, clause;
    std::vector<int> ids(200, -1);
    std::vector<unsigned int> ranks(200, 0);
    int returned = -1, total = -1;
    char keywords[256] = "";
    ASSERT_EQ(ts_table_retrieve(msg_, table_, where.data(), clause.data(), 0, 0, 0, ids.data(), ranks.data(), 200,
                                &returned, &total, keywords, (int)sizeof keywords),
              0)
        << c.where << ": " << msg_;
    std::vector<std::pair<unsigned int, int>> by_rank;
    for (int i = 0; i < returned; i++) by_rank.push_back({ranks[(size_t)i], -ids[(size_t)i]});
    std::sort(by_rank.rbegin(), by_rank.rend());
    std::vector<int> got;
    for (size_t i = 0; i < by_rank.size(); i++) {
      got.push_back(-by_rank[i].second);
      if (i > 0) {
        EXPECT_GT(by_rank[i - 1].first, by_rank[i].first) << c.where;
      }
    }
    EXPECT_EQ(got, c.want) << c.where;
    EXPECT_EQ(total, (int)c.want.size()) << c.where;
  }
  std::string bad = "a1 = '00G1'", clause;
  int ids[4], returned = -1, total = -1;
  char keywords[64] = "";
  EXPECT_LT(ts_table_select(msg_, table_, bad.data(), clause.data(), 0, 0, 0, ids, 4, &returned, &total, keywords,
                            (int)sizeof keywords),
            0);
  EXPECT_NE(strstr(msg_, "invalid audio hexa string query (C84891)"), nullptr) << msg_;
}

class AudioWithoutRanking : public AudioCondition {
 protected:
  bool with_ranking() const override { return false; }
};

TEST_F(AudioWithoutRanking, FailsWithTheRankingModulesText) {
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(audio("ix_both", "0001"), (Ranked{{-1, 0}}));
    EXPECT_STREQ(msg_, "audio ranking module not installed.");
  }
}

}  // namespace

namespace {

// AUDIO values indexed as the kernel indexes them: the audio filter
// program (a stand-in that hands its input back) makes the value's bytes
// the samples, the indexing module one key per sample at its position.
class AudioIndexedByModules : public KernelFolder {
 protected:
  void SetUp() override {
    KernelFolder::SetUp();
    std::string data = dir_ + "/data";
    std::filesystem::create_directory(data);
    std::error_code copied;
    std::filesystem::copy_file(std::string(TQV_DATA_DIR) + "/vrx040.mod", data + "/vrx040.mod", copied);
    ASSERT_FALSE(copied) << copied.message();
    for (auto [from, to] : {std::pair<const char*, const char*>{"audio_index.mod", "vrx070.mod"},
                            {"audio_rank.mod", "vrx073.mod"},
                            {"audio_filter", "vrx069.mod"}}) {
      std::error_code ec;
      std::filesystem::copy_file(std::string(TQV_FIXTURE_MODULE_DIR) + "/" + from, data + "/" + to, ec);
      ASSERT_FALSE(ec) << from << ": " << ec.message();
    }
    write(conf_, "SYS_LOG = \"" + log_ + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\nDATA_LOCATION = \"" + data +
                     "\"\nTEMP = \"" + dir_ + "\"\n");
    ASSERT_EQ(ts_sys_initialize(msg_, conf_.c_str()), 0) << msg_;
    ASSERT_EQ(ts_sys_create_volume(msg_, volume_name_, 0), 0) << msg_;
    ASSERT_EQ(ts_session_connect(msg_, &session_), 0) << msg_;
    ASSERT_EQ(ts_volume_open(msg_, session_, volume_name_, 0, &volume_), 0) << msg_;
    ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
    char* names[] = {(char*)"id", (char*)"sound"};
    char* types[] = {(char*)"STRING PRIMARY", (char*)"AUDIO NULL"};
    ASSERT_EQ(ts_volume_create_table(msg_, volume_, (char*)"SND", names, types, 2, nullptr, 0), 0) << msg_;
    int count = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)"SND", &table_, &count), 0) << msg_;
    char* one[] = {(char*)"sound"};
    ASSERT_EQ(ts_table_create_index(msg_, table_, (char*)"ix_sound", one, 1), 0) << msg_;
    h_ = find_table_handle(msg_, table_);
    ASSERT_NE(h_, nullptr) << msg_;
  }
  void TearDown() override {
    if (table_ >= 0) ts_table_close(msg_, table_);
    KernelFolder::TearDown();
  }
  int insert(const std::string& id, const std::string& sound) {
    char* values[] = {(char*)id.data(), (char*)sound.data()};
    int lengths[] = {(int)id.size(), (int)sound.size()};
    return ts_table_insert_record(msg_, table_, values, lengths, 0, 0);
  }
  static std::string samples(std::vector<int16_t> s) { return std::string((const char*)s.data(), s.size() * 2); }
  Ranked audio(const char* value) { return ranked(h_, msg_, "ix_sound", value); }

  char msg_[SY_MSG_SIZE] = "";
  char volume_name_[8] = "DOCS";
  int session_ = -1, volume_ = -1, table_ = -1;
  C_TABLE_HANDLE* h_ = nullptr;
};

TEST_F(AudioIndexedByModules, AValueIsFoundByItsOwnSamples) {
  const struct {
    const char* value;
    Ranked want;
  } cases[] = {
      {"00010002", {{0, 2}, {1, 2}}},
      {"0003", {{1, 1}}},
      {"0002", {{0, 1}, {1, 2}}},
      {"0007", {{2, 1}}},
      {"4641", {}},
  };
  std::vector<int> stored;
  std::vector<Ranked> found;
  testing::internal::CaptureStdout();
  stored.push_back(insert("0", samples({1, 2})));
  stored.push_back(insert("1", samples({2, 2, 3})));
  // A trailing odd byte is no sample.
  stored.push_back(insert("2", samples({7}) + "x"));
  // Values the filter cannot decode are stored, with a warning, unindexed.
  stored.push_back(insert("3", "FAIL secret bytes"));
  stored.push_back(insert("4", "EMPTY secret bytes"));
  stored.push_back(insert("5", ""));
  for (const auto& c : cases) found.push_back(audio(c.value));
  // Nothing of the values reaches standard output: only the searches'
  // count-only trace lines.
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("secret"), std::string::npos) << out;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    EXPECT_TRUE(line.rfind("EEEE 1. pcm_data_size=", 0) == 0 ||
                line.rfind("DEBUG: C_AUDIO_EVA::EvaluateAudioField ", 0) == 0)
        << line;
    at = end + 1;
  }
  EXPECT_EQ(stored, std::vector<int>(6, 0)) << msg_;
  for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(found[i], cases[i].want) << cases[i].value;
  // The log has the warnings without the values' bytes.
  std::string log = log_text();
  EXPECT_NE(log.find("Warning: "), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

// The audio code of values by their reference kind: the value itself, a
// LOCAL file read through the reference adapter, and the failures.
TEST_F(AudioIndexedByModules, TheCodeOfAValueByItsReferenceKind) {
  std::string twelve = std::string(TQV_SOURCE_DIR) + "/tests/data/docfetch/root/sub/twelve.txt";
  const struct {
    int kind;
    std::string value;
    int result;
    std::string code;
  } cases[] = {
      {REF_PLAIN, "abc", 0, "abc"},
      {REF_LOCAL, twelve, 0, "twelve bytes"},
      {REF_LOCAL | REF_PART, "7 5 " + twelve, 0, "bytes"},
      // Nothing to read, or nothing the program makes of it: no code, no
      // failure.
      {REF_LOCAL, twelve + ".missing", 0, ""},
      {REF_PLAIN, "FAIL", 0, ""},
      {REF_PLAIN, "", 0, ""},
      // A malformed PART value is a failure.
      {REF_LOCAL | REF_PART, "seven five " + twelve, -3, ""},
  };
  for (const auto& c : cases) {
    uint8_t* code = nullptr;
    int32_t length = -1;
    int r = audf_create_code(msg_, &mod_table()->ref, c.kind, REF_RULE_NONE, nullptr, nullptr, nullptr, 0, nullptr,
                             c.value.data(), (int32_t)c.value.size(), &code, &length);
    EXPECT_EQ(r, c.result) << c.value << ": " << msg_;
    EXPECT_EQ(std::string((const char*)code, code ? (size_t)length : 0), c.code) << c.value;
    if (c.code.empty()) {
      EXPECT_EQ(code, nullptr) << c.value;
    }
    sfile_mem_free(wsp_heap(), code);
  }
  std::string log = log_text();
  EXPECT_NE(log.find("Warning: "), std::string::npos) << log;
}

TEST_F(AudioIndexedByModules, WithoutTheFilterProgramAValueIsRefused) {
  std::filesystem::remove(dir_ + "/data/vrx069.mod");
  // An empty value needs no program.
  EXPECT_EQ(insert("0", ""), 0) << msg_;
  EXPECT_EQ(insert("1", samples({1, 2})), -1);
  EXPECT_NE(strstr(msg_, "cannot access 'vrx069.mod'."), nullptr) << msg_;
}

}  // namespace
