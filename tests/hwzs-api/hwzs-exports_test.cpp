// libhwzs.so as the web server links it: only its public header, only its
// exports.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "indexer-client/hwzs.h"
#include "tests/tqv-test-scratch.h"

namespace {

TEST(HwzsExports, CallsReachTheLibrary) {
  // A port nobody listens on: bound, never listened.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<struct sockaddr*>(&a), &len);
  TqvScratchDir scratch("hwzs-api");
  const std::string root = scratch.path();
  ASSERT_EQ(mkdir((root + "/registry").c_str(), 0755), 0);
  char hive[160];
  snprintf(hive, sizeof hive, "REGEDIT4\n\n[SOFTWARE\\TQV\\Config\\Index]\n\"I30\"=dword:%08x\n\n",
           ntohs(a.sin_port));
  FILE* f = fopen((root + "/registry/HKLM.reg").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(hive, f);
  fclose(f);
  setenv("TQV_ROOT", root.c_str(), 1);
  char err[HWZ_ERRBUF_SIZE] = "x";
  EXPECT_EQ(HWZS_Initialize(err, ""), 0);
  EXPECT_EQ(HWZS_StartFullScanIndexing(err, nullptr), 0);
  EXPECT_EQ(HWZS_CreateVolume(err), 0);
  HwzsHandle* h = nullptr;
  EXPECT_EQ(HWZS_CreateHandle(err, &h), 1);  // the port of I30, where nobody listens
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(std::string(err).rfind("cannot connect(client)\n\t", 0), 0u) << err;
  EXPECT_EQ(HWZS_Finalize(err), 0);
  close(s);
}

}  // namespace
