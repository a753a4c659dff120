/*
 * Exercises the socket layer over real loopback connections: address parsing, listening,
 * connecting, and the polling and blocking forms of send and receive. Most connection tests share
 * a fixture that listens on a port the kernel picks, connects to it and accepts, leaving both ends
 * open. Failures are checked by return code and by message text, whose code in brackets tells
 * which path gave up. Long retry waits run under SyClockSpeedScope, which speeds up the clock, so
 * lower bounds are given in clock milliseconds and not in real time.
 */
#include "sys/sy-sock.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

namespace {

// Asks the kernel which port it assigned, as the tests bind to port 0; sin_port is in network byte
// order, hence ntohs.
int local_port(int fd) {
  struct sockaddr_in a;
  socklen_t len = sizeof a;
  getsockname(fd, (struct sockaddr*)&a, &len);
  return ntohs(a.sin_port);
}

std::string local_ip(int fd) {
  struct sockaddr_in a;
  socklen_t len = sizeof a;
  getsockname(fd, (struct sockaddr*)&a, &len);
  char text[SY_SOCK_IPV4_TEXT_SIZE];
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return text;
}

// A loopback port that refuses connections: bound, never listening, held
// for the life of the object so no one else takes it.
struct ClosedPort {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  ClosedPort() {
    struct sockaddr_in a = {};
    // The port stays 0 from the initializer, so bind picks a free one, which local_port then reads
    // back.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (struct sockaddr*)&a, sizeof a);
    port = local_port(fd);
  }
  ~ClosedPort() { close(fd); }
};

// A listener on an ephemeral loopback port and one connection to it: client
// is the connecting side, server the accepted one.
class SySocketPair : public ::testing::Test {
 protected:
  void SetUp() override {
    // All three are initialized before the first assertion, because googletest runs TearDown even
    // when SetUp fails, and the closes there need known values.
    sy_listener_init(&listener_);
    sy_socket_init(&client_);
    sy_socket_init(&server_);
    ASSERT_EQ(sy_socket_listen_host(msg_, &listener_, "127.0.0.1", 0), 0) << msg_;
    port_ = local_port(listener_.fd);
    // One thread can do both ends: the kernel completes the handshake in the listener's queue, so
    // connect returns before accept is called.
    ASSERT_EQ(sy_socket_connect_host(msg_, &client_, "127.0.0.1", port_, 1000), 0) << msg_;
    int fd = sy_socket_accept(msg_, &listener_);
    ASSERT_GE(fd, 0) << msg_;
    sy_socket_attach(&server_, fd);
  }
  // Several tests close one end themselves, so these closes must also work on a socket that is
  // closed already.
  void TearDown() override {
    sy_socket_close(&client_);
    sy_socket_close(&server_);
    sy_listener_close(&listener_);
  }
  char msg_[SY_MSG_SIZE] = "";
  C_SOCK_LISTENER listener_;
  C_SOCKET client_;
  C_SOCKET server_;
  int port_ = 0;
};

}  // namespace

TEST(SySocket, DottedAddress) {
  struct Case {
    const char* text;
    int dotted;
  } cases[] = {{"10.0.0.1", 1},   {"127.0.0.1", 1},   {"255.255.255.255", 1}, {"10.0.0", 0},
               {"10.0.0.1.5", 0}, {"1.2.3.", 0},      {"1.2.3.4567", 0},      {"1a.2.3.4", 0},
               {"", 0},           {".1.2.3", 0},      {"1..2.3", 0},          {"1.2.3.4 ", 0}};
  for (const Case& c : cases) EXPECT_EQ(sy_is_dotted_address(c.text), c.dotted) << c.text;
  EXPECT_EQ(sy_is_dotted_address(nullptr), 0);
}

TEST(SySocket, DefaultTimeoutIsSetInPollUnits) {
  EXPECT_EQ(sy_socket_timeout(), 5000000);
  struct Case {
    int set;
    // The rows run in order and depend on each other. A value is cut down to a multiple of 100000,
    // so 150000 gives 100000 and 99999 gives 0. A negative one leaves the setting as it was: -1
    // keeps the 0 before it, -7 keeps 5000000. The last rows also put the default back for later
    // tests.
    int timeout;
  } cases[] = {{2000000, 2000000}, {150000, 100000}, {99999, 0}, {-1, 0}, {5000000, 5000000}, {-7, 5000000}};
  for (const Case& c : cases) {
    sy_socket_set_timeout(c.set);
    EXPECT_EQ(sy_socket_timeout(), c.timeout) << c.set;
  }
}

TEST(SySocket, AddressesFromHostTexts) {
  struct Case {
    const char* host;
    // An empty host means loopback, while every interface has to be asked for by name as 0.0.0.0.
    const char* ip;
  } cases[] = {{"", "127.0.0.1"}, {"0.0.0.0", "0.0.0.0"}, {"127.0.0.2", "127.0.0.2"}, {"localhost", "127.0.0.1"}};
  for (const Case& c : cases) {
    char msg[SY_MSG_SIZE] = "";
    C_SOCK_ADDR a;
    ASSERT_EQ(sy_sock_addr_init(msg, &a, c.host, 31097), 0) << c.host << ": " << msg;
    char text[SY_SOCK_IPV4_TEXT_SIZE];
    inet_ntop(AF_INET, &a.addr.sin_addr, text, sizeof text);
    EXPECT_STREQ(text, c.ip) << c.host;
    EXPECT_EQ(a.addr.sin_family, AF_INET);
    EXPECT_EQ(ntohs(a.addr.sin_port), 31097);
    EXPECT_EQ(a.port, 31097);
    EXPECT_STREQ(a.host, c.host);
    sy_sock_addr_free(&a);
    // Freeing clears the host pointer, so the structure no longer refers to the text it held.
    EXPECT_EQ(a.host, nullptr);
  }
  // Dotted but not an address: refused without asking a name server.
  char msg[SY_MSG_SIZE] = "";
  C_SOCK_ADDR a;
  EXPECT_EQ(sy_sock_addr_init(msg, &a, "999.1.1.1", 80), -1);
  EXPECT_STREQ(msg, "failed to look up a host name '999.1.1.1'.");
  sy_sock_addr_free(&a);

  char text[SY_SOCK_IPV4_TEXT_SIZE];
  EXPECT_EQ(sy_host_ipv4_text("localhost", text), 0);
  EXPECT_STREQ(text, "127.0.0.1");
  EXPECT_EQ(sy_host_ipv4_text("10.1.2.3", text), 0);
  EXPECT_STREQ(text, "10.1.2.3");
  // An unusable address gives -16 here, where sy_sock_addr_init gives -1 and a message.
  EXPECT_EQ(sy_host_ipv4_text("1.2.3.400", text), -16);
}

TEST(SySocket, LocalHostAddressText) {
  // Only where the host name is answered from the hosts file: the test asks
  // no name server.
  char name[129] = "";
  // The zeroed buffer is one byte longer than the length passed, so even a cut-off name stays
  // terminated.
  gethostname(name, 128);
  std::ifstream hosts("/etc/hosts");
  std::string line;
  bool listed = false;
  while (std::getline(hosts, line)) {
    // Cuts off a trailing comment first; without a '#', find returns npos and substr keeps the
    // whole line.
    std::istringstream words(line.substr(0, line.find('#')));
    std::string word;
    words >> word;  // the address
    while (words >> word) listed = listed || word == name;
  }
  if (!listed) GTEST_SKIP() << "host name not in /etc/hosts";
  char text[SY_SOCK_IPV4_TEXT_SIZE];
  ASSERT_EQ(sy_local_ipv4_text(text), 0);
  EXPECT_EQ(sy_is_dotted_address(text), 1) << text;
}

// A server set up without a host must not listen on every interface.
TEST(SySocket, ListenerWithoutHostBindsLoopbackOnly) {
  char msg[SY_MSG_SIZE] = "";
  C_SOCK_LISTENER listener;
  sy_listener_init(&listener);
  ASSERT_EQ(sy_socket_listen_host(msg, &listener, "", 0), 0) << msg;
  EXPECT_EQ(local_ip(listener.fd), "127.0.0.1");
  EXPECT_NE(listener.semaphore.handle, nullptr);
  EXPECT_EQ(sy_listener_close(&listener), 0);
  // Closing puts back the values of an unused listener, -1 and null, which the second close then
  // finds.
  EXPECT_EQ(listener.fd, -1);
  EXPECT_EQ(listener.semaphore.handle, nullptr);
  EXPECT_EQ(sy_listener_close(&listener), 0);  // twice is harmless
}

TEST(SySocket, ConnectToAClosedPortRetriesThenFails) {
  SyClockSpeedScope fast(100);
  ClosedPort closed;
  struct Case {
    int timeout_ms;
    int64_t min_ms;  // sleeps of 100 ms between the allowed failures
  } cases[] = {{250, 300}, {100, 100}, {0, 5000}};
  for (const Case& c : cases) {
    char msg[SY_MSG_SIZE] = "";
    C_SOCK_ADDR a;
    ASSERT_EQ(sy_sock_addr_init(msg, &a, "127.0.0.1", closed.port), 0);
    C_SOCKET s;
    sy_socket_init(&s);
    int64_t start = sy_clock_ms();
    EXPECT_EQ(sy_socket_connect(msg, &s, &a, c.timeout_ms), -1);
    int64_t took = sy_clock_ms() - start;
    EXPECT_GE(took, c.min_ms) << c.timeout_ms;
    EXPECT_EQ(std::string(msg), "cannot connect to 127.0.0.1:" + std::to_string(closed.port) +
                                    " (Connection refused) (C1903).");
    // A failed connect leaves no descriptor behind, so the socket can be used for another try, as
    // the host variant below does with its own.
    EXPECT_EQ(s.fd, -1);
    sy_sock_addr_free(&a);
  }
  char msg[SY_MSG_SIZE] = "";
  C_SOCKET s;
  sy_socket_init(&s);
  EXPECT_EQ(sy_socket_connect_host(msg, &s, "127.0.0.1", closed.port, 100), -1);
  EXPECT_NE(std::string(msg).find("(C1902)."), std::string::npos) << msg;
  EXPECT_EQ(sy_socket_connect_host(msg, &s, "999.1.1.1", 80, 100), -1);
  // A failed name lookup is told apart from a refused connection by "(hostname)" in place of a
  // system error and code.
  EXPECT_STREQ(msg, "cannot connect to 999.1.1.1:80 (hostname).");
}

TEST(SySocket, ListenOnAnAddressInUseRetriesThenFails) {
  SyClockSpeedScope fast(1000);
  char msg[SY_MSG_SIZE] = "";
  C_SOCK_LISTENER first;
  sy_listener_init(&first);
  ASSERT_EQ(sy_socket_listen_host(msg, &first, "127.0.0.1", 0), 0) << msg;
  int port = local_port(first.fd);
  std::string where = "127.0.0.1:" + std::to_string(port);

  C_SOCK_ADDR a;
  ASSERT_EQ(sy_sock_addr_init(msg, &a, "127.0.0.1", port), 0);
  C_SOCK_LISTENER second;
  sy_listener_init(&second);
  int64_t start = sy_clock_ms();
  EXPECT_EQ(sy_socket_listen(msg, &second, &a), -1);
  // 50 x 100 ms is 5000 clock ms, about 5 ms of real time at this speed.
  EXPECT_GE(sy_clock_ms() - start, 5000);  // 50 retries 100 ms apart
  EXPECT_EQ(std::string(msg), "address already in use (" + where + ") (C184).");
  // The failed listen leaves neither descriptor nor semaphore, which lets the same listener be
  // tried again three more times below.
  EXPECT_EQ(second.fd, -1);
  EXPECT_EQ(second.semaphore.handle, nullptr);

  start = sy_clock_ms();
  EXPECT_EQ(sy_socket_listen_host(msg, &second, "127.0.0.1", port), -1);
  EXPECT_GE(sy_clock_ms() - start, 5100);  // 51 retries
  EXPECT_EQ(std::string(msg), "address already in use (" + where + ") (C185).");
  EXPECT_EQ(sy_socket_listen_host(msg, &second, "999.1.1.1", port), -1);
  EXPECT_STREQ(msg, "failed to look up a host name '999.1.1.1'.");

  // Once the first listener is gone the port is free at once, even though a
  // connection to it was just closed.
  C_SOCKET c;
  sy_socket_init(&c);
  ASSERT_EQ(sy_socket_connect(msg, &c, &a, 1000), 0) << msg;
  // Accept hands back a bare descriptor that the caller owns; it is never attached to a C_SOCKET
  // here, so plain close ends it.
  int fd = sy_socket_accept(msg, &first);
  ASSERT_GE(fd, 0);
  close(fd);
  sy_socket_close(&c);
  sy_listener_close(&first);
  ASSERT_EQ(sy_socket_listen(msg, &second, &a), 0) << msg;
  sy_listener_close(&second);
  sy_sock_addr_free(&a);
}

TEST_F(SySocketPair, ExactSendAndReceive) {
  std::vector<uint8_t> data(300000);
  for (size_t k = 0; k < data.size(); k++) data[k] = (uint8_t)(k * 7);
  std::thread sender([&] {
    // The sender has its own message buffer, since the main thread writes msg_ at the same time.
    char msg[SY_MSG_SIZE] = "";
    EXPECT_EQ(sy_socket_send(msg, &client_, data.data(), 100000, 1000), 0) << msg;
    sy_sleep_ms(50);  // the receiver waits for the rest
    EXPECT_EQ(sy_socket_send_blocking(msg, &client_, data.data() + 100000, 200000), 0) << msg;
  });
  std::vector<uint8_t> got(data.size());
  int polls = 0;
  // The receives split the data at 150000 and the sends at 100000, so this one needs 50000 bytes
  // that come only after the pause and has to poll again.
  EXPECT_EQ(sy_socket_recv(msg_, &server_, got.data(), 150000, 1000, &polls), 0) << msg_;
  EXPECT_GE(polls, 2);
  EXPECT_EQ(sy_socket_recv_blocking(msg_, &server_, got.data() + 150000, 150000), 0) << msg_;
  sender.join();
  EXPECT_EQ(got, data);
  EXPECT_EQ(sy_socket_probe(&server_), 0);
  // Nothing to move is done at once.
  EXPECT_EQ(sy_socket_recv(msg_, &server_, got.data(), 0, 1000, &polls), 0);
  EXPECT_EQ(polls, 0);
}

TEST_F(SySocketPair, PushedBackBytesComeFirst) {
  const uint8_t pushed[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(sy_socket_unreceive(msg_, &server_, pushed, 8), 0);
  uint8_t got[5];
  int polls = -1;
  EXPECT_EQ(sy_socket_recv(msg_, &server_, got, 5, 1000, &polls), 0) << msg_;
  EXPECT_EQ(polls, 0);  // the network was not touched
  EXPECT_EQ(std::vector<uint8_t>(got, got + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  const uint8_t wire[2] = {9, 10};
  ASSERT_EQ(sy_socket_send(msg_, &client_, wire, 2, 1000), 0);
  // Five of the eight pushed bytes are gone, so 6, 7, 8 come from the buffer and only 9 and 10
  // from the network, joined in one receive.
  EXPECT_EQ(sy_socket_recv(msg_, &server_, got, 5, 1000, &polls), 0) << msg_;
  EXPECT_EQ(std::vector<uint8_t>(got, got + 5), (std::vector<uint8_t>{6, 7, 8, 9, 10}));

  // The blocking receive takes them first too.
  ASSERT_EQ(sy_socket_unreceive(msg_, &server_, pushed, 3), 0);
  ASSERT_EQ(sy_socket_send(msg_, &client_, wire, 2, 1000), 0);
  EXPECT_EQ(sy_socket_recv_blocking(msg_, &server_, got, 5), 0) << msg_;
  EXPECT_EQ(std::vector<uint8_t>(got, got + 5), (std::vector<uint8_t>{1, 2, 3, 9, 10}));

  uint8_t nine[9] = {};
  EXPECT_EQ(sy_socket_unreceive(msg_, &server_, nine, 9), -1);
  EXPECT_STREQ(msg_, "data too big to unreceive (9).");
  // Eight bytes were accepted above; nine are refused as a whole, with nothing kept in part.
  EXPECT_EQ(server_.n_pushed, 0);
}

TEST_F(SySocketPair, PollingReceiveGivesUpOnSilenceAndOnAClosedPeer) {
  SyClockSpeedScope fast(1000);
  uint8_t got[4];
  // Time-out 1000 ms: 5 empty steps allowed; each waits 5 s and sleeps 200.
  int64_t start = sy_clock_ms();
  EXPECT_EQ(sy_socket_recv(msg_, &server_, got, 4, 1000, nullptr), -10);
  EXPECT_STREQ(msg_, "remote host not responded (C702).");
  // 1000 / 200 allows five empty steps and the sixth gives up: six waits and five sleeps, 31000
  // clock ms.
  EXPECT_GE(sy_clock_ms() - start, 6 * 5000 + 5 * 200);

  // A peer that closed brings empty steps at once: only the sleeps count.
  // (The accepted side closes gracefully; the connecting side resets.) A
  // slower clock here leaves room for a busy machine below the bound.
  SyClockSpeedScope slower(20);
  sy_socket_close(&server_);
  start = sy_clock_ms();
  EXPECT_EQ(sy_socket_recv(msg_, &client_, got, 4, 0, nullptr), -10);
  EXPECT_STREQ(msg_, "remote host not responded (C702).");
  int64_t took = sy_clock_ms() - start;
  EXPECT_GE(took, 50 * 100);
  // Had each step waited its 5 s as on a silent peer, six steps alone would reach this bound;
  // fifty sleeps of 100 ms take 5000.
  EXPECT_LT(took, 6 * 5000);
}

TEST_F(SySocketPair, PollingSendGivesUpOnAPeerThatDoesNotRead) {
  SyClockSpeedScope fast(1000);
  // 64 MiB, meant to be far more than the kernel buffers of both ends take in while nobody reads.
  std::vector<uint8_t> big(64 << 20);
  EXPECT_EQ(sy_socket_send(msg_, &client_, big.data(), (int)big.size(), 400), -10);
  EXPECT_STREQ(msg_, "remote host not responded (C703).");
}

// A send to a peer that went away fails with a message; it must not raise
// SIGPIPE, which ends the program.
// Closing the connecting side resets the connection at once.
TEST_F(SySocketPair, ClosingTheConnectingSideResets) {
  sy_socket_close(&client_);
  uint8_t got[4];
  // A reset comes back as a system error with the descriptor in the message, unlike a graceful
  // close, which ends as "not responded".
  EXPECT_EQ(sy_socket_recv(msg_, &server_, got, 4, 1000, nullptr), -10);
  EXPECT_EQ(std::string(msg_),
            "cannot receive from socket " + std::to_string(server_.fd) + " (Connection reset by peer).");
}

TEST_F(SySocketPair, SendToAVanishedPeerFailsWithoutASignal) {
  sy_socket_close(&server_);
  uint8_t piece[4096] = {};
  int rc = 0;
  // The first sends may succeed, because the kernel takes the bytes before the peer's reset
  // arrives; the loop goes on until one fails.
  for (int k = 0; k < 1000 && rc == 0; k++) rc = sy_socket_send(msg_, &client_, piece, sizeof piece, 1000);
  EXPECT_EQ(rc, -10);
  EXPECT_NE(std::string(msg_).find("(C3273)."), std::string::npos) << msg_;
  // Must go back to 0, or the second loop would not run and the blocking send would go untested.
  rc = 0;
  for (int k = 0; k < 1000 && rc == 0; k++) rc = sy_socket_send_blocking(msg_, &client_, piece, sizeof piece);
  EXPECT_EQ(rc, -10);
  EXPECT_NE(std::string(msg_).find("(C3272)."), std::string::npos) << msg_;
}

TEST_F(SySocketPair, BlockingReceiveGivesAClosedPeerSevenTries) {
  SyClockSpeedScope fast(1000);
  sy_socket_close(&server_);
  uint8_t got[4];
  int64_t start = sy_clock_ms();
  EXPECT_EQ(sy_socket_recv_blocking(msg_, &client_, got, 4), -10);
  EXPECT_STREQ(msg_, "remote host not responded (C704).");
  // Seven tries have six sleeps of one second between them.
  EXPECT_GE(sy_clock_ms() - start, 6 * 1000);
}

TEST_F(SySocketPair, BlockingReceiveOnABadDescriptor) {
  C_SOCKET bad;
  sy_socket_init(&bad);
  uint8_t got[4];
  EXPECT_EQ(sy_socket_recv_blocking(msg_, &bad, got, 4), -10);
  // The numbers are the descriptor, a count and errno; the count is 0 here and 10 in the
  // interruption test below.
  EXPECT_NE(std::string(msg_).find("remote host not responded (-1, 0, " + std::to_string(EBADF)),
            std::string::npos)
      << msg_;
  EXPECT_NE(std::string(msg_).find("(C5719)."), std::string::npos) << msg_;
  EXPECT_EQ(sy_socket_probe(&bad), -1);
  EXPECT_EQ(sy_socket_recv(msg_, &bad, got, 4, 1000, nullptr), -10);
}

// Interrupted blocking receives are tried again a second later; the tenth
// interruption in one receive ends it.
namespace {
// Does nothing, but has to be installed: by default SIGUSR1 ends the process, and an ignored
// signal would not interrupt the receive.
void on_usr1(int) {}
}  // namespace

TEST_F(SySocketPair, BlockingReceiveGivesUpAfterTenInterruptions) {
  SyClockSpeedScope fast(1000);
  struct sigaction action = {}, saved;
  action.sa_handler = on_usr1;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: the receive sees EINTR
  sigaction(SIGUSR1, &action, &saved);
  std::atomic<bool> done{false};
  int rc = 0;
  std::string message;
  std::thread receiver([&] {
    char msg[SY_MSG_SIZE] = "";
    uint8_t got[4];
    rc = sy_socket_recv_blocking(msg, &server_, got, 4);
    message = msg;
    done = true;
  });
  pthread_t target = receiver.native_handle();
  // The signal goes to the receiving thread alone, again and again, as one sent during its pause
  // interrupts no receive. The handle stays valid after the thread ends until join, and 20000
  // rounds of 200 us bound the loop.
  for (int k = 0; k < 20000 && !done; k++) {
    pthread_kill(target, SIGUSR1);
    sy_sleep_ms(200);  // 200 us at this speed
  }
  receiver.join();
  // Restored only after the join, when no more signals are sent; rc and message are also read only
  // from here on, so they need no lock.
  sigaction(SIGUSR1, &saved, nullptr);
  EXPECT_EQ(rc, -10);
  std::string want = "interrupted system call (" + std::to_string(server_.fd) + ", 10, " + std::to_string(EINTR);
  // rfind with position 0 matches only at the start, so this tests for a prefix; the text after
  // errno is left open.
  EXPECT_EQ(message.rfind(want, 0), 0u) << message;
  EXPECT_NE(message.find("(C5720)."), std::string::npos) << message;
}
