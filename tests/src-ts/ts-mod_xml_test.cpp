// The xml parser adapter over a test module that reads one item a line:
// items bound to the pseudo fields of a field list in its order (any case,
// a name twice, the level as text), the module's memory on the kernel heap,
// and the failures with their texts, none of which leaves an instance.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/ts-mod-xml.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-mod_fixture.h"

namespace {

using Item = std::vector<std::string>;

class Xml {
 public:
  explicit Xml(const char* fixture = "xml_lines") {
    if (fixture) dir_.install_fixture(fixture, XML_MODULE_FILE);
    EXPECT_EQ(sy_heap_init(msg_, &heap_, 1, 1 << 20, 256, 0), 0) << msg_;
    mod_xml_init(&m_, dir_.path(), &heap_);
  }
  ~Xml() {
    if (b_) opxml_destroy(msg_, &m_, b_);
    EXPECT_EQ(sy_heap_check_empty(&heap_), 0) << "the adapter or module left memory on the heap";
    mod_xml_free(&m_);
    sy_heap_finalize(&heap_);
  }
  int create(std::vector<const char*> names) {
    msg_[0] = 0;
    return opxml_create(msg_, &m_, names.data(), (int32_t)names.size(), &b_);
  }
  // Every item of a text up to the end; stops at a failure, kept in last().
  std::vector<Item> items(const std::string& text) {
    text_ = text;
    EXPECT_EQ(opxml_open_string(msg_, &m_, b_, text_.data(), (int32_t)text_.size()), 0) << msg_;
    return rest();
  }
  std::vector<Item> rest() {
    std::vector<Item> out;
    for (;;) {
      const char** values = nullptr;
      int32_t* lengths = nullptr;
      last_ = opxml_parse(msg_, &m_, b_, &values, &lengths);
      if (last_ != 0) break;
      Item item;
      for (int32_t i = 0; i < b_->count; i++) item.emplace_back(values[i], (size_t)lengths[i]);
      out.push_back(item);
    }
    EXPECT_EQ(opxml_close(msg_, &m_, b_), 0) << msg_;
    return out;
  }
  C_XML_MODULE* get() { return &m_; }
  C_XML_BINDING* binding() { return b_; }
  C_PAGE_HEAP* heap() { return &heap_; }
  ModuleDir& dir() { return dir_; }
  char* msg() { return msg_; }
  int last() const { return last_; }

 private:
  ModuleDir dir_;
  C_PAGE_HEAP heap_{};
  C_XML_MODULE m_;
  C_XML_BINDING* b_ = nullptr;
  char msg_[SY_MSG_SIZE] = "";
  std::string text_;
  int last_ = 0;
};

TEST(ModXml, ItemsBindToTheFieldListInItsOrder) {
  Xml x;
  ASSERT_EQ(x.create({"$XML.LEVEL", "$xml.body", "$Xml.Name", "$XML.ATTR", "$XML.ATTV", "$XML.PATH",
                      "$XML.FILE", "$XML.NAME"}),
            0)
      << x.msg();
  std::vector<Item> got = x.items("1|doc||||/doc\n3|p|lang|ko|본문|/doc/sec/p\n12|a|||x|/doc/a");
  EXPECT_EQ(x.last(), 1);
  std::vector<Item> want = {
      {"1", "", "doc", "", "", "/doc", "", "doc"},
      {"3", "본문", "p", "lang", "ko", "/doc/sec/p", "", "p"},
      {"12", "x", "a", "", "", "/doc/a", "", "a"},
  };
  EXPECT_EQ(got, want);
  // A file: its path is the $XML.FILE value.
  std::string path = std::string(x.dir().path()) + "/items.txt";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("2|title||||/t\n", f);
  fclose(f);
  ASSERT_EQ(opxml_open_file(x.msg(), x.get(), x.binding(), path.c_str()), 0) << x.msg();
  got = x.rest();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][0], "2");
  EXPECT_EQ(got[0][6], path);
}

TEST(ModXml, TheModuleAllocatesFromTheKernelHeap) {
  Xml x;
  int32_t before = sy_heap_free_kb(x.heap());
  ASSERT_EQ(x.create({"$XML.BODY"}), 0) << x.msg();
  std::string big(64 * 1024, 'b');
  std::string text = "1|n|||" + big + "|/n";
  ASSERT_EQ(opxml_open_string(x.msg(), x.get(), x.binding(), text.data(), (int32_t)text.size()), 0);
  // The module's copy of the input is on the heap while it is open.
  EXPECT_LE(sy_heap_free_kb(x.heap()), before - 64);
  std::vector<Item> got = x.rest();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][0], big);
}

TEST(ModXml, FailuresGiveTheirTextsAndLeaveNoInstance) {
  {
    Xml x;
    EXPECT_EQ(x.create({"$XML.NAME", "$XML.TEXT"}), -1);
    EXPECT_STREQ(x.msg(), "unknown XML variable '$XML.TEXT'.");
    EXPECT_EQ(x.binding(), nullptr);
    EXPECT_EQ(sy_heap_check_empty(x.heap()), 0) << "a failed create left memory";
    ASSERT_EQ(x.create({"$XML.NAME"}), 0) << x.msg();
    std::string missing = std::string(x.dir().path()) + "/none/gone.xml";
    EXPECT_EQ(opxml_open_file(x.msg(), x.get(), x.binding(), missing.c_str()), -1);
    EXPECT_STREQ(x.msg(), "failed to xml_open_file(gone.xml).");
    x.items("1|a|||b|/a\nno parts here\n1|c|||d|/c");
    EXPECT_EQ(x.last(), -1);
    EXPECT_STREQ(x.msg(), "failed to xml_parse.");
  }
  {
    Xml x("xml_nocreate");
    EXPECT_EQ(x.create({"$XML.NAME"}), -2);
    EXPECT_STREQ(x.msg(), "failed to xml_create (C3720).");
    EXPECT_EQ(x.binding(), nullptr);
  }
  {
    // Until the file is in place every call names the missing module.
    Xml x(nullptr);
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ(x.create({"$XML.NAME"}), -1);
      EXPECT_STREQ(x.msg(), "xml parser module not installed.");
    }
    x.dir().install_garbage(XML_MODULE_FILE);
    EXPECT_EQ(x.create({"$XML.NAME"}), -1);
    EXPECT_STREQ(x.msg(), "xml parser module corrupted.");
    x.dir().install_fixture("zip_half", XML_MODULE_FILE);
    EXPECT_EQ(x.create({"$XML.NAME"}), -1);
    EXPECT_STREQ(x.msg(), "xml parser module corrupted.");
    x.dir().install_fixture("xml_lines", XML_MODULE_FILE);
    ASSERT_EQ(x.create({"$XML.NAME"}), 0) << x.msg();
  }
}

}  // namespace
