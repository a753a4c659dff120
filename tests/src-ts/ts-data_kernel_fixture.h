// A kernel folder (hwzl_fixture.h) whose configuration names a data
// location and a TEMP folder of the test's own, for the tests of the
// module adapters: a case installs the module files and programs it needs
// into the data location, then starts the kernel; the kernel log and TEMP
// are read back. Also the text a text filter hands out, taken apart.
#ifndef TESTS_SRC_TS_TS_DATA_KERNEL_FIXTURE_H
#define TESTS_SRC_TS_TS_DATA_KERNEL_FIXTURE_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "src-ts/hwzl.h"
#include "sys/sy-msg.h"
#include "tests/hwzl-api/hwzl_fixture.h"

class DataKernelFolder : public KernelFolder {
 protected:
  void SetUp() override {
    KernelFolder::SetUp();
    data_ = dir_ + "/data";
    std::filesystem::create_directory(data_);
    std::filesystem::create_directory(dir_ + "/temp");
  }
  // Copies a file into the data location as name.
  void install(const std::string& from, const std::string& name) {
    std::error_code ec;
    std::filesystem::copy_file(from, data_ + "/" + name, ec);
    ASSERT_FALSE(ec) << from << ": " << ec.message();
  }
  void install_product(const std::string& name) { install(std::string(TQV_DATA_DIR) + "/" + name, name); }
  void install_fixture(const std::string& file, const std::string& name) {
    install(std::string(TQV_FIXTURE_MODULE_DIR) + "/" + file, name);
  }
  // Writes sys.rc with the data location, TEMP and the lines given.
  void write_conf(const std::string& more = "") {
    write(conf_, "SYS_LOG = \"" + log_ + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\nDATA_LOCATION = \"" + data_ +
                     "\"\nTEMP = \"" + dir_ + "/temp\"\n" + more);
  }
  // The number of times text stands in the kernel log.
  int logged(const std::string& text) const {
    std::string log = log_text();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
    return n;
  }
  // The files left in TEMP.
  int temp_files() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_ + "/temp")) (void)e, n++;
    return n;
  }

  std::string data_;
  char msg_[SY_MSG_SIZE] = "";
};

// What a text filter handed out for a value, its memory given back.
struct FilteredText {
  int result;
  std::string text;
  bool memory;
  bool is_value;  // the text is the value's own bytes
};

inline FilteredText filtered_text(int result, const char* text, int32_t length, void* memory,
                                  const std::string& value, void (*release)(void*)) {
  FilteredText t{result, std::string(text != nullptr ? text : "?", text != nullptr ? (size_t)length : 1),
                 memory != nullptr, text == value.data()};
  release(memory);
  return t;
}

// A value and the text a filter is to hand out for it.
struct TextCase {
  int format, kind;
  std::string value;
  std::string text;
  bool memory, is_value;
};

// Checks each case through convert(format, kind, value), which gives a
// FilteredText; msg is the filter's message buffer.
template <typename Convert>
void expect_texts(Convert convert, const std::vector<TextCase>& cases, const char* msg) {
  for (const auto& c : cases) {
    FilteredText t = convert(c.format, c.kind, c.value);
    EXPECT_EQ(t.result, 0) << c.value << ": " << msg;
    EXPECT_EQ(t.text, c.text) << c.value;
    EXPECT_EQ(t.memory, c.memory) << c.value;
    EXPECT_EQ(t.is_value, c.is_value) << c.value;
  }
}

#endif
