// Text filter 2 over a stand-in daemon that writes "<format>:" and the
// document's bytes: values by format and reference kind, HTML through the
// HTML filter module, the failures a document can meet (each with its own
// status and one warning line, never an empty text), and field values of a
// table read and stored through the record layer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "src-ts/hwzl.h"
#include "src-ts/ts-mod-ref.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-opref-kind.h"
#include "src-ts/ts-optxf2.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-data_kernel_fixture.h"
#include "tests/tqv-test-runtime-dir.h"

namespace {

// The format codes of the value formats the cases use.
const int kPlain = 0, kHtml = 2, kHwp = 3, kPdf = 7, kAudio = 24, kPreload = 0x80;

class TextFilter : public DataKernelFolder {
 protected:
  // Which HTML filter module the data location holds.
  virtual const char* html_module() const { return nullptr; }

  void SetUp() override {
    DataKernelFolder::SetUp();
    // The daemon's socket lives in the runtime folder, whose path must be
    // short wherever the tree is checked out.
    ASSERT_TRUE(runtime_.make("tqv-optxf", TqvScratchPlace::kSystemTmp));

    install_product("vrx040.mod");
    install_fixture("tfd_text", TFD_PROGRAM);
    if (html_module() != nullptr) install(html_module(), HTML_FILTER_MODULE_FILE);
    write_conf();
    ASSERT_EQ(ts_sys_initialize(msg_, conf_.c_str()), 0) << msg_;
    tf_ = &mod_table()->textfilter2;
  }
  void TearDown() override {
    if (tf_ != nullptr)
      for (int i = 0; i < TFD_MAX_DAEMONS; i++) tfd_quit_slot(&tf_->pool, i);
    DataKernelFolder::TearDown();
  }
  using Text = FilteredText;
  Text convert(int format, int kind, const std::string& value, const char* hint = nullptr) {
    void* memory = nullptr;
    const char* text = nullptr;
    int32_t length = -1;
    int r = optxf2_reference_to_text(msg_, tf_, format, kind, REF_RULE_NONE, nullptr, nullptr, nullptr, 0, hint,
                                     value.data(), (int32_t)value.size(), &memory, &text, &length);
    return filtered_text(r, text, length, memory, value, optxf2_free_text);
  }

  C_TEXT_FILTER2* tf_ = nullptr;
  TqvRuntimeDir runtime_;
};

TEST(TextFilterNames, FormatOfExtension) {
  const struct {
    const char* name;
    int code;
  } cases[] = {
      {"report.HwP", 3}, {"page.htm", 2},  {"page.Html", 2}, {".TXT", 10},    {"x.doc", 4},     {"x.xls", 5},
      {"x.ppt", 6},      {"x.pdf", 7},     {"x.mp3", 9},     {"x.hwd", 8},    {"x.iwd", 8},     {"x.rtf", 11},
      {"abc", -1},       {"notes", -1},    {"a.tar.gz", -1}, {"", -1},        {nullptr, -1},    {"a.b", -1},
      {"dir.hwp/file", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(optxf_format_of_extension(c.name), c.code) << (c.name ? c.name : "null");
  EXPECT_STREQ(optxf_filter_name(1), "AUTO");
  EXPECT_STREQ(optxf_filter_name(11), "RTF");
  EXPECT_EQ(optxf_filter_name(0), nullptr);
  EXPECT_EQ(optxf_filter_name(12), nullptr);
}

TEST_F(TextFilter, ValuesByFormatAndReferenceKind) {
  std::string twelve = std::string(TQV_SOURCE_DIR) + "/tests/data/docfetch/root/sub/twelve.txt";
  std::string empty = dir_ + "/empty.htm";
  write(empty, "");
  const std::vector<TextCase> cases = {
      // Nothing to convert: the value itself, no memory.
      {kPlain, REF_PLAIN, "just text", "just text", false, true},
      {kPlain | kPreload, REF_PLAIN | REF_PRELOAD, "as is", "as is", false, true},
      {kAudio, REF_PLAIN, "no filter", "no filter", false, true},
      {kHwp, REF_PLAIN, "", "", false, false},
      // The daemon's text, in memory to give back.
      {kHwp, REF_PLAIN, "hangul words", "HWP:hangul words", true, false},
      {kPdf | kPreload, REF_PLAIN, "pdf bytes", "PDF:pdf bytes", true, false},
      {kHwp, REF_LOCAL, twelve, "HWP:twelve bytes", true, false},
      {kHwp, REF_LOCAL | REF_PART, "7 5 " + twelve, "HWP:bytes", true, false},
      // A referenced document without conversion: its bytes.
      {kPlain, REF_LOCAL, twelve, "twelve bytes", true, false},
      // An empty referenced file has no text and asks no filter module.
      {kHtml, REF_LOCAL, empty, "", false, false},
      {kHwp, REF_LOCAL, empty, "", false, false},
  };
  expect_texts([&](int format, int kind, const std::string& value) { return convert(format, kind, value); }, cases,
               msg_);
  EXPECT_EQ(logged("Warning"), 0) << log_text();
  EXPECT_EQ(temp_files(), 0);
}

TEST_F(TextFilter, TheDaemonIsGivenAPrivateCopyNeverTheReferencedPath) {
  std::string file = dir_ + "/doc.hwp";
  write(file, "SAY where");
  Text t = convert(kHwp, REF_LOCAL, file);
  ASSERT_EQ(t.result, 0) << msg_;
  std::string given = t.text.substr(4);
  EXPECT_EQ(given.rfind(dir_ + "/temp/", 0), 0u) << given;
  EXPECT_EQ(temp_files(), 0);
}

// A document that cannot be decoded keeps its failure: its own status and
// message, no text and no memory, and one warning line.
TEST_F(TextFilter, UndecodableDocumentsAreReportedNotEmptied) {
  std::string twelve = std::string(TQV_SOURCE_DIR) + "/tests/data/docfetch/root/sub/twelve.txt";
  const struct {
    int kind;
    std::string value;
    const char* hint;
    std::string message;
  } cases[] = {
      {REF_PLAIN, "DIE now", "report.hwp", "filter daemon exited abnormally '"},
      {REF_PLAIN, "EMPTY", nullptr, "exec produced no output '"},
      {REF_LOCAL, twelve + ".missing", nullptr, "cannot access file '"},
  };
  for (const auto& c : cases) {
    int before = logged("Warning: ");
    Text t = convert(kHwp, c.kind, c.value, c.hint);
    EXPECT_EQ(t.result, OPTXF_NOT_DECODED) << c.value;
    EXPECT_EQ(std::string(msg_).rfind(c.message, 0), 0u) << msg_;
    EXPECT_EQ(t.text, "");
    EXPECT_FALSE(t.memory);
    EXPECT_EQ(logged("Warning: "), before + 1) << log_text();
    EXPECT_EQ(logged("Warning: " + std::string(msg_) + "\n"), 1) << log_text();
  }
  // The daemon that died is started again for the next request.
  EXPECT_EQ(convert(kHwp, REF_PLAIN, "again").text, "HWP:again") << msg_;
  EXPECT_EQ(temp_files(), 0);
}

// No daemon ships with the product: a document is then undecodable.
TEST_F(TextFilter, WithoutTheDaemonADocumentIsUndecodable) {
  std::filesystem::remove(data_ + "/" TFD_PROGRAM);
  Text t = convert(kHwp, REF_PLAIN, "words");
  EXPECT_EQ(t.result, OPTXF_NOT_DECODED);
  EXPECT_EQ(std::string(msg_).rfind("filter daemon exited abnormally '", 0), 0u) << msg_;
  EXPECT_EQ(temp_files(), 0);
}

// A daemon run that fails for another reason than the document (here a
// text too large to take in) is tried once more as AUTO; a document the
// daemon failed on is not.
TEST_F(TextFilter, OnlyFailuresOtherThanTheDocumentAreTriedAgainAsAuto) {
  Text t = convert(kHwp, REF_PLAIN, "BIG words");
  EXPECT_EQ(t.result, 0) << msg_;
  EXPECT_TRUE(t.text == "AUTO:BIG words") << t.text.size() << " bytes: " << t.text.substr(0, 32);
  EXPECT_EQ(logged("Warning"), 0) << log_text();
  t = convert(kHwp, REF_PLAIN, "PICKY words");
  EXPECT_EQ(t.result, OPTXF_NOT_DECODED);
  EXPECT_EQ(std::string(msg_).rfind("filter daemon exited abnormally '", 0), 0u) << msg_;
  EXPECT_EQ(t.text, "");
  EXPECT_EQ(logged("Warning: "), 1) << log_text();
  EXPECT_EQ(temp_files(), 0);
}

TEST_F(TextFilter, AMalformedPartIsAFailureWithoutWarning) {
  std::string twelve = std::string(TQV_SOURCE_DIR) + "/tests/data/docfetch/root/sub/twelve.txt";
  for (int format : {kPlain, kHwp, kHtml}) {
    Text t = convert(format, REF_LOCAL | REF_PART, "seven five " + twelve);
    EXPECT_EQ(t.result, -3) << format;
    EXPECT_NE(msg_[0], 0);
    EXPECT_FALSE(t.memory);
  }
  EXPECT_EQ(logged("Warning"), 0) << log_text();
}

class TextFilterHtml : public TextFilter {
 protected:
  const char* html_module() const override {
    static std::string path = std::string(TQV_DATA_DIR) + "/" HTML_FILTER_MODULE_FILE;
    return path.c_str();
  }
};

TEST_F(TextFilterHtml, HtmlIsConvertedInTheKernel) {
  Text t = convert(kHtml, REF_PLAIN, "<html><body><p>plain words</p></body></html>");
  EXPECT_EQ(t.result, 0) << msg_;
  EXPECT_NE(t.text.find("plain words"), std::string::npos) << t.text;
  EXPECT_EQ(t.text.find("<p>"), std::string::npos) << t.text;
  EXPECT_EQ(t.text.find("HTML:"), std::string::npos) << t.text;  // no daemon
  EXPECT_TRUE(t.memory);
}

class TextFilterHtmlPositive : public TextFilter {
 protected:
  const char* html_module() const override {
    static std::string path = std::string(TQV_FIXTURE_MODULE_DIR) + "/html_positive.mod";
    return path.c_str();
  }
};

// A positive answer of the HTML filter is a success whose text is handed
// out, so the output buffer may not have been given back before.
TEST_F(TextFilterHtmlPositive, APositiveAnswerKeepsItsText) {
  Text t = convert(kHtml, REF_PLAIN, "<b>loud</b>");
  EXPECT_EQ(t.result, 0) << msg_;
  EXPECT_EQ(t.text, "<B>LOUD</B>");
  EXPECT_TRUE(t.memory);
}

TEST_F(TextFilter, WithoutTheHtmlFilterModuleHtmlFails) {
  Text t = convert(kHtml, REF_PLAIN, "<p>x</p>");
  EXPECT_LT(t.result, 0);
  EXPECT_NE(t.result, OPTXF_NOT_DECODED);
  EXPECT_NE(strstr(msg_, "html filter module not installed."), nullptr) << msg_;
}

// Field values with a value format, through the table layer: a field read
// through the filter when read, one evaluated when stored, and a document
// the filter cannot decode refused with its message instead of being
// stored empty.
class TextFilterTable : public TextFilter {
 protected:
  void SetUp() override {
    TextFilter::SetUp();
    if (HasFatalFailure()) return;
    char docs[] = "DOCS";
    ASSERT_EQ(ts_sys_create_volume(msg_, docs, 0), 0) << msg_;
    ASSERT_EQ(ts_session_connect(msg_, &session_), 0) << msg_;
    ASSERT_EQ(ts_volume_open(msg_, session_, docs, 0, &volume_), 0) << msg_;
    ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
    char* names[] = {(char*)"id", (char*)"name", (char*)"doc", (char*)"pre"};
    char* types[] = {(char*)"STRING PRIMARY", (char*)"STRING NULL", (char*)"TEXT NULL", (char*)"TEXT NULL"};
    const char* f1[16] = {"VALUE FORMAT", "f1", "doc", "HWP", "name"};
    const char* f2[16] = {"VALUE FORMAT", "f2", "pre", "PDF PRELOAD", ""};
    char* constraints[] = {(char*)f1, (char*)f2};
    ASSERT_EQ(ts_volume_create_table(msg_, volume_, (char*)"T", names, types, 4, constraints, 2), 0) << msg_;
    int count = 0;
    ASSERT_EQ(ts_table_open(msg_, volume_, (char*)"T", &table_, &count), 0) << msg_;
  }
  void TearDown() override {
    if (table_ >= 0) ts_table_close(msg_, table_);
    TextFilter::TearDown();
  }
  int insert(const std::string& id, const std::string& name, const std::string& doc, const std::string& pre) {
    char* values[] = {(char*)id.data(), (char*)name.data(), (char*)doc.data(), (char*)pre.data()};
    int lengths[] = {(int)id.size(), (int)name.size(), (int)doc.size(), (int)pre.size()};
    return ts_table_insert_record(msg_, table_, values, lengths, 0, 0);
  }
  std::string field(const char* name, int record) {
    char* data = nullptr;
    int length = 0;
    if (ts_table_read_field_data(msg_, table_, (char*)name, record, &data, &length) < 0) return "<failed>";
    return std::string(data, (size_t)length);
  }
  int records() {
    int n = -1;
    EXPECT_EQ(ts_table_get_record_count(msg_, table_, &n), 0) << msg_;
    return n;
  }

  int session_ = -1, volume_ = -1, table_ = -1;
};

TEST_F(TextFilterTable, ValuesAreReadThroughTheFilter) {
  ASSERT_EQ(insert("1", "a.hwp", "first words", "second words"), 0) << msg_;
  EXPECT_EQ(field("id", 0), "1");
  EXPECT_EQ(field("doc", 0), "HWP:first words");
  EXPECT_EQ(field("pre", 0), "PDF:second words");
  EXPECT_EQ(records(), 1);
}

TEST_F(TextFilterTable, AnUndecodableDocumentIsRefusedNotStoredEmpty) {
  // The field evaluated when stored: the record is refused with the
  // filter's message.
  EXPECT_LT(insert("1", "", "fine", "DIE"), 0);
  EXPECT_NE(strstr(msg_, "filter daemon exited abnormally"), nullptr) << msg_;
  EXPECT_EQ(records(), 0);
  // The field evaluated when read: the record is stored as given, and the
  // read of that field fails with the filter's message.
  ASSERT_EQ(insert("2", "b.hwp", "EMPTY", "fine"), 0) << msg_;
  EXPECT_EQ(field("doc", 0), "<failed>");
  EXPECT_NE(strstr(msg_, "exec produced no output"), nullptr) << msg_;
  EXPECT_EQ(field("pre", 0), "PDF:fine");
  EXPECT_EQ(logged("Warning: "), 2) << log_text();
}

}  // namespace
