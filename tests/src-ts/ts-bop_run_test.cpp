#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "src-ts/ts-bop.h"
#include "src-ts/ts-conf.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-conf_test-dir.h"

namespace {

// A data directory with small programs, a private TEMP and a heap that
// passes through to the C run time.
class BopRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_data_ = ts_conf()->data_location;
    saved_temp_ = ts_conf()->temp;
    data_ = dir_.path() + "/data";
    temp_ = dir_.path() + "/temp";
    std::filesystem::create_directory(data_);
    std::filesystem::create_directory(temp_);
    ts_conf()->data_location = data_.c_str();
    ts_conf()->temp = temp_.c_str();
    ASSERT_EQ(sy_heap_init(msg_, &heap_, 0, 65536, 1024, 0), 0) << msg_;
    // Blanks of an argument come as the byte 1, the output path's too when
    // the tree lies under a folder with a blank in its name.
    program("echo.mod", "#!/bin/sh\nprintf '%s|%s|%s' \"$1\" \"$2\" \"$0\" > \"$(printf '%s' \"$3\" | tr '\\001' ' ')\"\n");
    program("fail.mod", "#!/bin/sh\nexit 3\n");
    program("quiet.mod", "#!/bin/sh\nexit 0\n");
  }
  void TearDown() override {
    sy_heap_finalize(&heap_);
    ts_conf()->data_location = saved_data_;
    ts_conf()->temp = saved_temp_;
  }
  void program(const std::string& name, const std::string& text) {
    std::string p = data_ + "/" + name;
    TestDir::write_to(p, text);
    chmod(p.c_str(), 0700);
  }

  TestDir dir_;
  std::string data_, temp_;
  const char* saved_data_ = nullptr;
  const char* saved_temp_ = nullptr;
  C_PAGE_HEAP heap_{};
  char msg_[SY_MSG_SIZE] = "";
};

TEST_F(BopRunTest, ReturnsWhatTheProgramWrote) {
  uint8_t* out = nullptr;
  int len = -1;
  ASSERT_EQ(bop_run_program_output(msg_, &heap_, "echo.mod", "a b", "", &out, &len), 0) << msg_;
  // Blanks arrive as the byte 1, an empty argument as "(nil)".
  EXPECT_EQ(std::string((char*)out, (size_t)len), "a\1b|(nil)|" + data_ + "/echo.mod");
  sy_heap_free(&heap_, out);
  EXPECT_TRUE(std::filesystem::is_empty(temp_));
}

TEST_F(BopRunTest, FailuresAreGradedAndLeaveNoTemporaryFile) {
  struct Case {
    const char* program;
    int rc;
    const char* message;
  } cases[] = {
      {"missing.mod", -1, "cannot access 'missing.mod'."},
      {"fail.mod", -2, "Spawn: abnormal exit (00000003)."},
      {"quiet.mod", -2, "exec produced no output."},
  };
  for (const Case& c : cases) {
    uint8_t* out = (uint8_t*)1;
    int len = -1;
    EXPECT_EQ(bop_run_program_output(msg_, &heap_, c.program, "x", "y", &out, &len), c.rc) << c.program;
    EXPECT_STREQ(msg_, c.message);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_TRUE(std::filesystem::is_empty(temp_)) << c.program;
  }
}

}  // namespace
