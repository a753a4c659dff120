// The Unix-socket form of the sd library: a framed exchange over a path,
// the refusal of a listener path that does not fit, a stale socket file
// replaced, and the peer's user id on both ends.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/tqv-test-runtime-dir.h"
#include "tests/tqv-test-scratch.h"
#include "tests/tqv-test-unix.h"
#include "websupport/sd-msg.h"
#include "websupport/sd-sck.h"
#include "websupport/sd-txf.h"
#include "websupport/sd-unix.h"

namespace {

TEST(SdUnix, FramedExchangeOverAPathWithThePeersUid) {
  TqvScratchDir scratch;
  ASSERT_TRUE(scratch.make("sdunix"));
  const std::string& dir = scratch.path();
  std::string path = dir + "/s.sock";
  // A file left behind by a daemon that is gone does not stop the bind.
  FILE* stale = fopen(path.c_str(), "w");
  fclose(stale);
  char errbuf[WS_ERRBUF_SIZE] = "";
  sd_socket listener;
  sd_socket_init(errbuf, &listener);
  ASSERT_EQ(sd_listen_unix(errbuf, &listener, path.c_str(), 4), 0) << errbuf;
  std::thread server([&] {
    char e[WS_ERRBUF_SIZE] = "";
    int fd = -1;
    ASSERT_EQ(sd_accept(e, &listener, &fd, nullptr, nullptr, 5000), 0) << e;
    uid_t uid = 12345;
    EXPECT_EQ(sd_peer_uid(e, fd, &uid), 0);
    EXPECT_EQ(uid, getuid());
    sd_socket c;
    sd_socket_init(e, &c);
    c.socket = fd;
    sd_option_params p;
    sd_set_option(e, &c, SD_OPTION_PACKET, p);
    int code = 0, n = 0;
    char* body = nullptr;
    ASSERT_EQ(sd_recv_by_option(e, &c, &code, &body, &n), 0) << e;
    std::string reply = std::to_string(code) + ":" + std::string(body, static_cast<size_t>(n));
    sd_send_by_option(e, &c, 7, reply.data(), static_cast<int>(reply.size()));
    sd_socket_release(e, &c);
  });
  sd_client* client = nullptr;
  ASSERT_EQ(sd_client_create(errbuf, &client), 0);
  int status = -1, length = 0;
  char* reply = nullptr;
  ASSERT_EQ(sd_client_request_unix(errbuf, client, path.c_str(), 42, "body", 4, &status, &reply, &length, 5000), 0)
      << errbuf;
  server.join();
  EXPECT_EQ(status, 7);
  EXPECT_EQ(std::string(reply, static_cast<size_t>(length)), "42:body");
  // Nobody listening: the connect failure code.
  EXPECT_EQ(sd_client_request_unix(errbuf, client, (dir + "/none.sock").c_str(), 1, "", 0, &status, &reply, &length,
                                   1000),
            -5);
  sd_client_destroy(errbuf, client);
  sd_socket_release(errbuf, &listener);
}

TEST(SdUnix, PathsThatDoNotFitAreRefused) {
  char errbuf[WS_ERRBUF_SIZE] = "";
  sd_socket s;
  sd_socket_init(errbuf, &s);
  std::string long_path = "/tmp/" + std::string(200, 'a');
  EXPECT_NE(sd_listen_unix(errbuf, &s, long_path.c_str(), 4), 0);
  EXPECT_NE(strstr(errbuf, "(C9831)"), nullptr);
  EXPECT_NE(sd_connect_unix(errbuf, &s, long_path.c_str()), 0);
  EXPECT_NE(sd_connect_unix(errbuf, &s, ""), 0);
}

// A listener whose process runs as another user is not trusted by a client.
TEST(SdUnix, ClientRefusesAListenerOfAnotherUser) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // The child must reach the folder for its bind whatever folder the build
  // lies in, so the folder is made right under /tmp, which every user
  // reaches, and opened to the child.
  TqvScratchDir scratch;
  ASSERT_TRUE(scratch.make("sdunix-other", TqvScratchPlace::kSystemTmp));
  const std::string& dir = scratch.path();
  chmod(dir.c_str(), 0777);
  std::string path = dir + "/other.sock";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    if (setresuid(65534, 65534, 65534) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a;
    if (!tqvUnixAddress(path, &a)) _exit(4);
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) _exit(3);
    (void)!write(ready[1], "r", 1);
    int c = accept(fd, nullptr, nullptr);
    char b;
    (void)!read(c, &b, 1);
    _exit(0);
  }
  close(ready[1]);
  char r;
  ASSERT_EQ(read(ready[0], &r, 1), 1);
  char errbuf[WS_ERRBUF_SIZE] = "";
  sd_socket s;
  sd_socket_init(errbuf, &s);
  EXPECT_NE(sd_connect_unix(errbuf, &s, path.c_str()), 0);
  EXPECT_NE(strstr(errbuf, "(C9833)"), nullptr) << errbuf;
  EXPECT_EQ(s.socket, 0);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(SdTxf, SocketAndLockLiveInThePrivateRuntimeFolderByPort) {
  TqvRuntimeDir runtime;
  ASSERT_TRUE(runtime.make("sdunix"));
  const std::string& dir = runtime.path();
  char errbuf[WS_ERRBUF_SIZE] = "";
  char out[512];
  ASSERT_EQ(txf_socket_path(errbuf, 31097, out, sizeof out), 0) << errbuf;
  EXPECT_EQ(std::string(out), dir + "/tqv/TQV-F-31097.sock");
  ASSERT_EQ(txf_lock_path(errbuf, 5, out, sizeof out), 0);
  EXPECT_EQ(std::string(out), dir + "/tqv/TQV-F-5.lock");
  struct stat st;
  ASSERT_EQ(stat((dir + "/tqv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NE(txf_socket_path(errbuf, 1, out, 10), 0);
  EXPECT_EQ(txf_deadline_ms(10000), 8000);
  EXPECT_EQ(txf_deadline_ms(1000), TXF_DEADLINE_MIN_MS);
}

}  // namespace
