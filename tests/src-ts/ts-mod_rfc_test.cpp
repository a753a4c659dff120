// The rfc adapter over a test module with no server behind it: the text
// of a REMOTE value with every argument in its place, connections kept
// open per instance index (never more than 8, also under many threads),
// an ignored server failure, and the failures with their texts.
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-mod-rfc.h"
#include "sys/sy-dl.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-mod_fixture.h"

namespace {

// Sets up one rfc adapter with its own module directory, heap and log file, and points the
// process-wide configuration at them for the life of the object. A test calls text(), which has
// the module build a text, copies it and gives the original back; result(), log() and
// connections() then show how that call went. The destructor frees the adapter, checks that its
// heap is empty and restores the configuration, so two of these objects should not overlap except
// strictly nested.
class Rfc {
 public:
  explicit Rfc(bool installed = true, const char* host = "filter.local", int32_t port = 7001) {
    if (installed) dir_.install_fixture("rfc_echo", RFC_MODULE_FILE);
    C_CONF* c = ts_conf();
    saved_host_ = c->file_server_host;
    saved_port_ = c->file_server_port;
    saved_ignore_ = c->ignore_remote_filter_server_failure;
    saved_log_ = c->sys_log;
    saved_level_ = c->sys_log_message;
    c->file_server_host = host;
    c->file_server_port = port;
    c->ignore_remote_filter_server_failure = 0;
    log_ = std::string(dir_.path()) + "/kernel.log";
    // The configuration keeps a bare pointer into log_, so log_ must not change after this, and
    // the destructor puts the old pointer back before the members go.
    c->sys_log = log_.c_str();
    c->sys_log_message = 255;
    EXPECT_EQ(sy_heap_init(msg_, &heap_, 1, 1 << 20, 256, 0), 0) << msg_;
    mod_rfc_init(&m_, dir_.path(), &heap_);
  }
  ~Rfc() {
    // The order matters: freeing the adapter gives its connections back to the heap, which can
    // only then be checked for leftovers and finalized.
    mod_rfc_free(&m_);
    // The connections were given back when the adapter went.
    EXPECT_EQ(sy_heap_check_empty(&heap_), 0) << "the module left memory on the heap";
    sy_heap_finalize(&heap_);
    C_CONF* c = ts_conf();
    c->file_server_host = saved_host_;
    c->file_server_port = saved_port_;
    c->ignore_remote_filter_server_failure = saved_ignore_;
    c->sys_log = saved_log_;
    c->sys_log_message = saved_level_;
  }
  // The text of a value with the fields a and b, "!" on failure.
  std::string text(const std::string& input, char* msg) {
    const char* values[] = {"va", ""};
    int32_t lengths[] = {2, 0};
    // Neither 1 nor -1 is a valid outcome, so the checks below notice a failing call that leaves
    // its outputs unset.
    char* t = (char*)1;
    int32_t n = -1;
    msg[0] = 0;
    result_ = oprfc_create_text(msg, &m_, "DOCS", "body", "HWP", values, lengths, 2, input.data(),
                                (int32_t)input.size(), &t, &n);
    // An ignored server failure has result 0 but no text, so it also ends here; callers tell the
    // two apart with result().
    if (result_ != 0 || t == nullptr) {
      EXPECT_EQ(t, nullptr);
      EXPECT_EQ(n, 0);
      return "!";
    }
    std::string out(t, (size_t)n);
    // The text lies on the adapter's heap; without this call the destructor's empty check would
    // fail.
    oprfc_destroy_text(&m_, t);
    return out;
  }
  int connections() {
    // Asks the loaded test library itself, so a call to text() must have loaded it first; -1 means
    // the entry was not found.
    auto made = (int (*)(void))sy_dl_entry(m_.head.library.load(), "rfc_connections");
    return made ? made() : -1;
  }
  int result() const { return result_.load(); }
  std::string log() { return read_whole_file(log_); }
  ModuleDir& dir() { return dir_; }

 private:
  ModuleDir dir_;
  C_PAGE_HEAP heap_{};
  C_RFC_MODULE m_;
  char msg_[SY_MSG_SIZE] = "";
  std::string log_;
  const char* saved_host_;
  int32_t saved_port_;
  uint8_t saved_ignore_;
  const char* saved_log_;
  uint8_t saved_level_;
  std::atomic<int> result_{0};  // set by the threads of one case too
};

TEST(ModRfc, TheTextOfARemoteValueComesOverOneKeptConnection) {
  Rfc rfc;
  char msg[SY_MSG_SIZE];
  EXPECT_EQ(rfc.text("doc-17", msg), "DOCS|body|HWP|va,|doc-17@filter.local:7001#1") << msg;
  EXPECT_EQ(rfc.text("doc-18", msg), "DOCS|body|HWP|va,|doc-18@filter.local:7001#2") << msg;
  // A failed call leaves its connection open for the next.
  EXPECT_EQ(rfc.text("fail", msg), "!");
  EXPECT_EQ(rfc.result(), -2);
  EXPECT_STREQ(msg, "server said no(C48152)");
  // The number after # counts calls: the failed one took 3, so this one gets 4.
  EXPECT_EQ(rfc.text("doc-19", msg), "DOCS|body|HWP|va,|doc-19@filter.local:7001#4") << msg;
  EXPECT_EQ(rfc.connections(), 1);
}

TEST(ModRfc, ManyThreadsShareAtMostEightConnections) {
  Rfc rfc;
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so no lock is needed; the sums are read after the
  // joins.
  std::vector<int> wrong(12, 0);
  for (int t = 0; t < 12; t++)
    threads.emplace_back([&, t] {
      char msg[SY_MSG_SIZE];
      for (int i = 0; i < 30; i++) {
        std::string input = "t" + std::to_string(t) + "-" + std::to_string(i);
        std::string got = rfc.text(input, msg);
        // The call number after # depends on how the threads interleave, so only the part before
        // it is compared.
        if (got.rfind("DOCS|body|HWP|va,|" + input + "@filter.local:7001#", 0) != 0) wrong[(size_t)t]++;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(12, 0));
  EXPECT_GE(rfc.connections(), 1);
  EXPECT_LE(rfc.connections(), RFC_CONNECTIONS);
}

TEST(ModRfc, AnIgnoredServerFailureIsAnEmptyTextAndAWarning) {
  Rfc rfc;
  // Set after the constructor, which turns the setting off; the destructor restores the saved
  // value.
  ts_conf()->ignore_remote_filter_server_failure = 1;
  char msg[SY_MSG_SIZE];
  std::string value = "fail";
  EXPECT_EQ(rfc.text(value, msg), "!");
  EXPECT_EQ(rfc.result(), 0);
  std::string log = rfc.log();
  EXPECT_NE(log.find("Warning: filter server produced no output 'fail','server said no'.\n"),
            std::string::npos)
      << log;
  // The inner search finds the first warning, and the outer one starts a character later, so a
  // second warning would be found.
  EXPECT_EQ(log.find("Warning", log.find("Warning") + 1), std::string::npos) << "one line only";
}

TEST(ModRfc, FailuresGiveTheirTexts) {
  char msg[SY_MSG_SIZE];
  {
    // Each block ends its Rfc before the next begins, so the next one saves the restored
    // configuration.
    Rfc rfc(true, "down", 1);
    EXPECT_EQ(rfc.text("doc", msg), "!");
    EXPECT_EQ(rfc.result(), -4);
    EXPECT_STREQ(msg, "no server at down(C48152)");
  }
  {
    Rfc rfc(false);
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ(rfc.text("doc", msg), "!");
      EXPECT_STREQ(msg, "rfc module not installed.(C48152)");
    }
    rfc.dir().install_fixture("zip_half", RFC_MODULE_FILE);
    EXPECT_EQ(rfc.text("doc", msg), "!");
    EXPECT_STREQ(msg, "rfc module corrupted.(C48152)");
    EXPECT_NE(rfc.log().find("Error: \n"), std::string::npos) << rfc.log();
    rfc.dir().install_fixture("rfc_echo", RFC_MODULE_FILE);
    // Call number 1 shows that none of the failed attempts above reached the module's text entry.
    EXPECT_EQ(rfc.text("doc", msg), "DOCS|body|HWP|va,|doc@filter.local:7001#1") << msg;
  }
}

}  // namespace
