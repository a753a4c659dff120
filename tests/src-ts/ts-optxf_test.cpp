// Text filter 1 over a stand-in filter program that writes "<format>:" and
// the document's bytes: the format the program is told (a LOCAL file's
// extension, AUTO otherwise), HTML of a LOCAL file sent to the program and
// HTML bytes converted in the kernel, the second attempt as AUTO after a
// failed run, the failures a document can meet (its own status and one
// warning line, never an empty text); and the user format conversion over
// a stand-in user filter library.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "src-ts/hwzl.h"
#include "src-ts/ts-mod-html.h"
#include "src-ts/ts-mod-ref.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-opref-kind.h"
#include "src-ts/ts-optxf.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-data_kernel_fixture.h"

namespace {

// The format codes of the value formats the cases use.
const int kPlain = 0, kAuto = 1, kHtml = 2, kHwp = 3, kPdf = 7, kAudio = 24;

class TextFilter1 : public DataKernelFolder {
 protected:
  void SetUp() override {
    DataKernelFolder::SetUp();
    install_product("vrx040.mod");
    install_product(HTML_FILTER_MODULE_FILE);
    install_fixture("txf_program", TEXT_FILTER1_PROGRAM);
    install_fixture("user_filter.mod", USER_FILTER_FILE);
    write_conf();
    ASSERT_EQ(ts_sys_initialize(msg_, conf_.c_str()), 0) << msg_;
    C_MODULE_TABLE* t = mod_table();
    optxf_init(&tf_, t->data_location, &t->ref, &t->html);
    set_up_ = true;
  }
  void TearDown() override {
    if (set_up_) optxf_free(&tf_);
    DataKernelFolder::TearDown();
  }
  // A document file in the folder.
  std::string document(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    write(path, bytes);
    return path;
  }
  using Text = FilteredText;
  Text convert(int format, int kind, const std::string& value) {
    void* memory = nullptr;
    const char* text = nullptr;
    int32_t length = -1;
    int r = optxf_reference_to_text(msg_, &tf_, format, kind, REF_RULE_NONE, nullptr, nullptr, nullptr, 0, nullptr,
                                    value.data(), (int32_t)value.size(), &memory, &text, &length);
    return filtered_text(r, text, length, memory, value, optxf_free_text);
  }

  C_TEXT_FILTER1 tf_;
  bool set_up_ = false;
};

// The program is told the format of the document's file name; the field's
// format only decides whether to filter.
TEST_F(TextFilter1, TheProgramIsToldTheFormatOfTheFileName) {
  const std::vector<TextCase> cases = {
      // Nothing to convert: the value itself, no memory.
      {kPlain, REF_PLAIN, "just text", "just text", false, true},
      {kAudio, REF_PLAIN, "no filter", "no filter", false, true},
      {kHwp, REF_PLAIN, "", "", false, false},
      // Bytes in memory reach the program as a file without an extension.
      {kHwp, REF_PLAIN, "hangul words", "AUTO:hangul words", true, false},
      // A LOCAL file by its extension, whatever the field's format.
      {kHwp, REF_LOCAL, document("a.hwp", "hwp words"), "HWP:hwp words", true, false},
      {kHwp, REF_LOCAL, document("b.PDF", "pdf words"), "PDF:pdf words", true, false},
      {kPdf, REF_LOCAL, document("c.xyz", "odd words"), "AUTO:odd words", true, false},
      {kHwp, REF_LOCAL | REF_PART, "7 5 " + document("d.txt", "twelve bytes"), "TXT:bytes", true, false},
      // A LOCAL HTML file goes to the program, not to the kernel's filter.
      {kHtml, REF_LOCAL, document("e.htm", "<p>x</p>"), "HTML:<p>x</p>", true, false},
      // Unfiltered codes give the referenced bytes unchanged.
      {kPlain, REF_LOCAL, document("f.hwp", "raw bytes"), "raw bytes", true, false},
      {kAudio, REF_LOCAL, document("g.hwp", "raw audio"), "raw audio", true, false},
      // An empty referenced file has no text.
      {kHwp, REF_LOCAL, document("h.hwp", ""), "", false, false},
  };
  expect_texts([&](int format, int kind, const std::string& value) { return convert(format, kind, value); }, cases,
               msg_);
  EXPECT_EQ(logged("Warning"), 0) << log_text();
  EXPECT_EQ(temp_files(), 0);
}

TEST_F(TextFilter1, HtmlBytesAreConvertedInTheKernel) {
  Text t = convert(kHtml, REF_PLAIN, "<html><body><p>plain words</p></body></html>");
  EXPECT_EQ(t.result, 0) << msg_;
  EXPECT_NE(t.text.find("plain words"), std::string::npos) << t.text;
  EXPECT_EQ(t.text.find("<p>"), std::string::npos) << t.text;
  EXPECT_EQ(t.text.find("HTML:"), std::string::npos) << t.text;  // not the program
  EXPECT_TRUE(t.memory);
}

TEST_F(TextFilter1, TheProgramGetsAPrivateCopyNeverTheReferencedPath) {
  Text t = convert(kHwp, REF_LOCAL, document("where.hwp", "SAY where"));
  ASSERT_EQ(t.result, 0) << msg_;
  ASSERT_EQ(t.text.rfind("HWP:", 0), 0u) << t.text;
  EXPECT_EQ(t.text.substr(4).rfind(dir_ + "/temp/", 0), 0u) << t.text;
  EXPECT_EQ(temp_files(), 0);
}

// Unlike text filter 2, a document the program failed on is tried again
// as AUTO.
TEST_F(TextFilter1, AFailedRunIsTriedAgainAsAuto) {
  Text t = convert(kHwp, REF_LOCAL, document("picky.hwp", "PICKY words"));
  EXPECT_EQ(t.result, 0) << msg_;
  EXPECT_EQ(t.text, "AUTO:PICKY words");
  EXPECT_EQ(logged("Warning"), 0) << log_text();
  EXPECT_EQ(temp_files(), 0);
}

// A document that cannot be decoded keeps its failure: its own status and
// message, no text and no memory, and one warning line.
TEST_F(TextFilter1, UndecodableDocumentsAreReportedNotEmptied) {
  const struct {
    int kind;
    std::string value;
    std::string message;
  } cases[] = {
      {REF_LOCAL, document("die.hwp", "DIE now"), "Spawn: abnormal exit (00000009)."},
      {REF_PLAIN, "EMPTY", "exec produced no output."},
      {REF_LOCAL, dir_ + "/missing.hwp", "cannot access file '"},
  };
  for (const auto& c : cases) {
    int before = logged("Warning: ");
    Text t = convert(kHwp, c.kind, c.value);
    EXPECT_EQ(t.result, OPTXF_NOT_DECODED) << c.value;
    EXPECT_EQ(std::string(msg_).rfind(c.message, 0), 0u) << msg_;
    EXPECT_EQ(t.text, "");
    EXPECT_FALSE(t.memory);
    EXPECT_EQ(logged("Warning: "), before + 1) << log_text();
    EXPECT_EQ(logged("Warning: " + std::string(msg_) + "\n"), 1) << log_text();
  }
  EXPECT_EQ(temp_files(), 0);
}

TEST_F(TextFilter1, FailuresWithoutWarning) {
  // A malformed PART value.
  for (int format : {kPlain, kHwp, kHtml}) {
    Text t = convert(format, REF_LOCAL | REF_PART, "seven five " + document("p.hwp", "x"));
    EXPECT_EQ(t.result, -3) << format;
    EXPECT_NE(msg_[0], 0);
    EXPECT_FALSE(t.memory);
  }
  // No filter program ships with the product.
  std::filesystem::remove(data_ + "/" TEXT_FILTER1_PROGRAM);
  for (int kind : {REF_PLAIN, REF_LOCAL}) {
    Text t = convert(kHwp, kind, kind == REF_PLAIN ? "words" : document("q.hwp", "words"));
    EXPECT_EQ(t.result, -1);
    EXPECT_STREQ(msg_, "cannot access '" TEXT_FILTER1_PROGRAM "'.");
    EXPECT_FALSE(t.memory);
  }
  EXPECT_EQ(logged("Warning"), 0) << log_text();
  EXPECT_EQ(temp_files(), 0);
}

class UserFormat : public TextFilter1 {
 protected:
  Text convert_user(int format, const char* file_name, const std::string& input) {
    void* memory = nullptr;
    const char* text = nullptr;
    int32_t length = -1;
    int r = optxf_user_to_text(msg_, &tf_, format, file_name, input.data(), (int32_t)input.size(), &memory, &text,
                               &length);
    // A copy of code 0 is ended by a zero byte.
    if (r == 0 && (format & 0x3F) == 0 && memory != nullptr) zero_ended_ = text[length] == 0;
    return filtered_text(r, text, length, memory, input, optxf_free_text);
  }
  bool zero_ended_ = false;
};

TEST_F(UserFormat, ConversionsByFormatCode) {
  const struct {
    int format;
    const char* file_name;
    std::string input;
    int result;
    std::string text;
    const char* message;
  } cases[] = {
      {kPlain, nullptr, "as is", 0, "as is", ""},
      {20, nullptr, "shout", 0, "SHOUT", ""},
      {20, nullptr, "", 0, "", ""},
      // Only the room of twice the input is taken as the text.
      {23, nullptr, "abc", 0, "xxxxxx", ""},
      {21, nullptr, "x", -1, "", "no user-defined function in libuser0.so."},
      {22, nullptr, "x", -5, "", "user filter refused"},
      {kHwp, nullptr, "x", -1, "", "cannot load filters."},
      // AUTO: neither the file name's code nor AUTO has a user function.
      {kAuto, "a.hwp", "x", -1, "", "cannot load filters."},
      {30, nullptr, "x", -1, "", "unknown format code 30 (C5247)."},
  };
  for (const auto& c : cases) {
    Text t = convert_user(c.format, c.file_name, c.input);
    EXPECT_EQ(t.result, c.result) << c.format << ": " << msg_;
    EXPECT_EQ(t.text, c.text) << c.format;
    EXPECT_EQ(t.memory, !c.text.empty()) << c.format;
    EXPECT_STREQ(msg_, c.message) << c.format;
  }
  EXPECT_TRUE(zero_ended_);
}

TEST_F(UserFormat, WithoutTheLibraryAUserFormatFails) {
  std::filesystem::remove(data_ + "/" USER_FILTER_FILE);
  Text t = convert_user(20, nullptr, "x");
  EXPECT_EQ(t.result, -1);
  EXPECT_STREQ(msg_, "user filter module (libuser0.so) not installed.");
  EXPECT_EQ(t.text, "");
  // A copy needs no library.
  EXPECT_EQ(convert_user(kPlain, nullptr, "x").text, "x");
}

}  // namespace
