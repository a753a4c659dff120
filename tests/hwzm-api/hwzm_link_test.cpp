// Start and stop of a local engine through VRXC_Initialize and
// VRXC_Finalize, and the link texts that name an engine daemon, which this
// version refuses after reading them.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "client/hwzm.h"
#include "tests/hwzm-api/hwzm_fixture.h"

namespace {

class ManagingThreadsAsked : public LocalLink {
 protected:
  ManagingThreadsAsked() { extra_conf_ = "CREATE_MANAGING_THREADS = YES\n"; }
};

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST_F(LocalLink, StartAndStopLogTheirStepsAndLeaveNoLeak) {
  int id = -1, port = -1;
  char host[512] = "x";
  EXPECT_EQ(VRXC_GetLinkInfo(nullptr, link_, &id, host, &port), 0);
  EXPECT_EQ(id, 0);
  EXPECT_STREQ(host, "");
  EXPECT_EQ(port, 0);
  make_table("DOC", {{"KEY", "STRING PRIMARY"}, {"BODY", "TEXT"}}, {"BODY"});
  open("DOC");
  close_all();
  ASSERT_EQ(VRXC_Finalize(err_, link_), 0) << err_;
  link_ = nullptr;
  std::string log = log_text();
  EXPECT_NE(log.find("starting services ...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("services started.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("services stopped.\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("RESOURCE STATUS REPORT"), std::string::npos) << log;
  EXPECT_EQ(log.find("CREATE_MANAGING_THREADS"), std::string::npos) << log;
}

// The kernel's desktop profile turns the item off whatever the file says;
// either way the engine runs without a listener.
TEST_F(ManagingThreadsAsked, TheEngineStartsWithoutThem) {
  std::string log = log_text();
  EXPECT_LE(count_of(log, "CREATE_MANAGING_THREADS ignored"), 1u) << log;
  int id = -1, port = -1;
  char host[512] = "x";
  EXPECT_EQ(VRXC_GetLinkInfo(nullptr, link_, &id, host, &port), 0);
  EXPECT_STREQ(host, "");
  EXPECT_EQ(port, 0);
  T_VRXC_SESSION* s = nullptr;
  ASSERT_EQ(VRXC_Connect(err_, link_, &s), 0) << err_;
  EXPECT_EQ(VRXC_Disconnect(s), 0);
}

// Daemon addresses are read as host and port; one off this machine is
// refused before any connect (the remote links' own tests reach daemons).
TEST(LinkText, DaemonAddressesAreReadThenChecked) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"myhost", "VRXC_Initialize() illegal link format 'myhost'."},
      {"  10.0.0.9:7000xyz",
       "VRXC_Initialize() remote host '10.0.0.9' (10.0.0.9) is not this machine; only engine daemons on this "
       "machine are reached."},
      {"192.168.1.1:",
       "VRXC_Initialize() remote host '192.168.1.1' (192.168.1.1) is not this machine; only engine daemons on "
       "this machine are reached."},
      {"/nonexistent/sys.rc", "VRXC_Initialize() illegal link format '/nonexistent/sys.rc'."},
  };
  for (const auto& c : cases) {
    char err[VRXC_ERROR_BUFFER_SIZE] = "";
    T_VRXC_LINK* link = nullptr;
    EXPECT_EQ(VRXC_Initialize(err, "TQV", c.text, &link), -1) << c.text;
    EXPECT_STREQ(err, c.message) << c.text;
    EXPECT_EQ(link, nullptr);
  }
  // A host that does not fit the host buffer is refused, not cut.
  std::string long_host(600, 'h');
  long_host += ":7000";
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  T_VRXC_LINK* link = nullptr;
  EXPECT_EQ(VRXC_Initialize(err, "TQV", long_host.c_str(), &link), -1);
  EXPECT_STREQ(err, "VRXC_Initialize() host name too long (600 bytes).");
  // So is a client name that does not fit the identity.
  std::string long_client(200, 'c');
  EXPECT_EQ(VRXC_Initialize(err, long_client.c_str(), "myhost:7000", &link), -1);
  EXPECT_EQ(std::string(err).rfind("VRXC_Initialize() client name too long", 0), 0u) << err;
}

TEST(LinkText, FinalizeRefusesAnInvalidLink) {
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  EXPECT_EQ(VRXC_Finalize(err, nullptr), VRXC_INVALID_HANDLE);
  EXPECT_STREQ(err, "invalid handle.");
  EXPECT_EQ(VRXC_Finalize(nullptr, nullptr), VRXC_INVALID_HANDLE);
}

}  // namespace
