#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "sys/sy-clock.h"
#include "websupport/sd-msg.h"
#include "websupport/sd-sck.h"

namespace {

void put_be32(char* p, uint32_t v) {
  p[0] = static_cast<char>(v >> 24);
  p[1] = static_cast<char>(v >> 16);
  p[2] = static_cast<char>(v >> 8);
  p[3] = static_cast<char>(v);
}

// A listener on 127.0.0.1 (the address the client always uses) and one
// accepted connection, served by the test.
struct Server {
  char errbuf[WS_ERRBUF_SIZE] = "";
  sd_socket listener;
  sd_socket connection;
  int port = 0;
  Server() {
    sd_socket_init(errbuf, &listener);
    sd_socket_init(errbuf, &connection);
    EXPECT_EQ(sd_listen(errbuf, &listener, "127.0.0.1", 0, 10, 0), 0) << errbuf;
    struct sockaddr_in a;
    socklen_t n = sizeof a;
    getsockname(listener.socket, reinterpret_cast<struct sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~Server() {
    sd_socket_release(errbuf, &connection);
    sd_socket_release(errbuf, &listener);
  }
  bool take(int wait_ms = 5000) {
    int fd = -1;
    if (sd_accept(errbuf, &listener, &fd, nullptr, nullptr, wait_ms) != 0) return false;
    if (connection.socket > 0) close(connection.socket);
    connection.socket = fd;
    return true;
  }
};

// A raw client of the server, for frames the library would never send.
int raw_connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  EXPECT_EQ(connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
  return fd;
}

}  // namespace

TEST(SdSocket, FramedRequestAndReply) {
  Server s;
  std::thread daemon([&] {
    ASSERT_TRUE(s.take());
    sd_option_params p;
    p.check = SD_FRAME_CHECK;
    sd_set_option(s.errbuf, &s.connection, SD_OPTION_PACKET, p);
    int code = 0, n = -1;
    char* payload = nullptr;
    ASSERT_EQ(sd_recv_by_option(s.errbuf, &s.connection, &code, &payload, &n), 0) << s.errbuf;
    EXPECT_EQ(code, 42);
    std::string reply = "echo:" + std::string(payload, static_cast<size_t>(n));
    EXPECT_EQ(sd_send_by_option(s.errbuf, &s.connection, 0, reply.data(), static_cast<int>(reply.size())), 0);
    // The second request has an empty payload.
    ASSERT_TRUE(s.take());
    ASSERT_EQ(sd_recv_packet(s.errbuf, &s.connection, &code, &payload, &n, SD_FRAME_CHECK), 0);
    EXPECT_EQ(n, 0);
    EXPECT_STREQ(payload, "");
    EXPECT_EQ(sd_send_packet(s.errbuf, &s.connection, 7, "", 0, SD_FRAME_CHECK), 0);
  });
  char errbuf[WS_ERRBUF_SIZE] = "";
  sd_client* client = nullptr;
  ASSERT_EQ(sd_client_create(errbuf, &client), 0);
  int status = -1, length = 0;
  char* reply = nullptr;
  ASSERT_EQ(sd_client_request(errbuf, client, s.port, 42, "ping", 4, &status, &reply, &length, 5000), 0) << errbuf;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::string(reply, static_cast<size_t>(length)), "echo:ping");
  ASSERT_EQ(sd_client_request(errbuf, client, s.port, 1, nullptr, 0, &status, &reply, &length, 0), 0) << errbuf;
  EXPECT_EQ(status, 7);
  EXPECT_EQ(length, 0);
  daemon.join();
  EXPECT_EQ(sd_client_destroy(errbuf, client), 0);
  EXPECT_EQ(sd_client_check(errbuf, nullptr), -1);
  EXPECT_STREQ(errbuf, "invalid handle (C3921)");
}

// Frames a peer could send to do harm: each is refused before anything is
// read or allocated for it, and the listener goes on serving the next
// connection.
TEST(SdSocket, BadFramesAreRefusedOneConnectionAtATime) {
  Server s;
  struct Case {
    uint32_t total;
    uint32_t check;
    const char* site;
  } cases[] = {
      {20, 0x12345678u, "(C6814)"},           // another protocol's check word
      {8, SD_FRAME_CHECK, "(C6815)"},         // a length below the header
      {0xFFFFFFF0u, SD_FRAME_CHECK, "(C6815)"},  // a length past the cap
  };
  for (const Case& c : cases) {
    int fd = raw_connect(s.port);
    char header[8];
    put_be32(header, c.total);
    put_be32(header + 4, c.total ^ c.check);
    ASSERT_EQ(send(fd, header, 8, 0), 8);
    ASSERT_TRUE(s.take());
    int code = 0, n = 0;
    char* payload = nullptr;
    EXPECT_EQ(sd_recv_packet(s.errbuf, &s.connection, &code, &payload, &n, SD_FRAME_CHECK), -1);
    EXPECT_NE(strstr(s.errbuf, c.site), nullptr) << s.errbuf;
    close(fd);
  }
  // A peer that closes before sending anything.
  close(raw_connect(s.port));
  ASSERT_TRUE(s.take());
  int code = 0, n = 0;
  char* payload = nullptr;
  EXPECT_NE(sd_recv_packet(s.errbuf, &s.connection, &code, &payload, &n, SD_FRAME_CHECK), 0);
  EXPECT_NE(strstr(s.errbuf, "(C6813)"), nullptr) << s.errbuf;
  // And a good frame still comes through on the next connection.
  int fd = raw_connect(s.port);
  char frame[20];
  put_be32(frame, 20);
  put_be32(frame + 4, 20 ^ SD_FRAME_CHECK);
  put_be32(frame + 8, 3);
  put_be32(frame + 12, 0);
  memcpy(frame + 16, "body", 4);
  ASSERT_EQ(send(fd, frame, 20, 0), 20);
  ASSERT_TRUE(s.take());
  ASSERT_EQ(sd_recv_packet(s.errbuf, &s.connection, &code, &payload, &n, SD_FRAME_CHECK), 0) << s.errbuf;
  EXPECT_EQ(code, 3);
  EXPECT_EQ(std::string(payload, 4), "body");
  close(fd);
}

TEST(SdSocket, ReceiveModes) {
  Server s;
  int fd = raw_connect(s.port);
  ASSERT_TRUE(s.take());
  char* data = nullptr;
  int length = 0;
  // A mark split over two sends is found. At the clock's own speed the
  // second send comes seconds inside the receive's limit, however late the
  // writer is scheduled.
  {
    std::thread writer([fd] {
      send(fd, "abc\r", 4, 0);
      sy_sleep_ms(200);
      send(fd, "\nrest", 5, 0);
    });
    int got = sd_recv_until_mark(s.errbuf, &s.connection, &data, &length, "\r\n", 2);
    writer.join();
    ASSERT_EQ(got, 0) << s.errbuf;
  }
  EXPECT_EQ(std::string(data, static_cast<size_t>(length)).substr(0, 5), "abc\r\n");
  SyClockSpeedScope fast(100);
  // A mark that never comes: silence past the limit.
  EXPECT_EQ(sd_recv_until_mark(s.errbuf, &s.connection, &data, &length, "##", 2), -1);
  EXPECT_NE(strstr(s.errbuf, "(C5481)"), nullptr) << s.errbuf;
  // A time budget over a silent peer gives nothing, successfully.
  EXPECT_EQ(sd_recv_for(s.errbuf, &s.connection, &data, &length, 300), 0);
  EXPECT_EQ(length, 0);
  send(fd, "0123456789", 10, 0);
  EXPECT_EQ(sd_recv_fixed(s.errbuf, &s.connection, &data, &length, 4), 0);
  EXPECT_STREQ(data, "0123");
  EXPECT_EQ(sd_recv_idle(s.errbuf, &s.connection, &data, &length, 1000, 100), 0);
  EXPECT_STREQ(data, "456789");
  // The peer closes before the mark.
  send(fd, "no mark", 7, 0);
  close(fd);
  EXPECT_EQ(sd_recv_until_mark(s.errbuf, &s.connection, &data, &length, "##", 2), -1);
  EXPECT_NE(strstr(s.errbuf, "(C8951)"), nullptr) << s.errbuf;
  // No client: the accept answers 1, not -1.
  EXPECT_EQ(sd_accept(s.errbuf, &s.listener, nullptr, nullptr, nullptr, 100), 1);
  EXPECT_NE(strstr(s.errbuf, "(C5512)"), nullptr);
  sd_option_params p;
  EXPECT_EQ(sd_set_option(s.errbuf, &s.connection, 9, p), -1);
  int code = 0;
  EXPECT_EQ(sd_recv_by_option(s.errbuf, &s.connection, &code, &data, &length), -1);
  EXPECT_STREQ(s.errbuf, "unknown socket option 9 (C8113)");
}

TEST(SdSocket, DottedAddresses) {
  const char* good[] = {"127.0.0.1", "999.1.1.1"};
  const char* bad[] = {"1.2.3", "1..2.3", "1.2.3.", "1.2.3.4.5", "1.2.3.4444", "1234.1.1.1", "a.b.c.d", ""};
  for (const char* t : good) EXPECT_EQ(sd_is_ipv4(t), 1) << t;
  for (const char* t : bad) EXPECT_EQ(sd_is_ipv4(t), 0) << t;
  char errbuf[WS_ERRBUF_SIZE];
  sd_client* client = nullptr;
  ASSERT_EQ(sd_client_create(errbuf, &client), 0);
  Server s;
  int port = s.port;
  sd_socket_release(errbuf, &s.listener);  // nothing listens there now
  int status = 0, length = 0;
  char* reply = nullptr;
  EXPECT_EQ(sd_client_request(errbuf, client, port, 1, "x", 1, &status, &reply, &length, 100), -5);
  sd_client_destroy(errbuf, client);
}

namespace {

// 0 when a connection to address:port is made, else the errno of connect.
int connect_error(const char* address, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &a.sin_addr);
  int r = connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
  close(fd);
  return r;
}

}  // namespace

// The listener without a host takes loopback connections only: another
// address of this machine (127.0.0.2 stands for one, as a socket bound to
// every address would take it) is refused.
TEST(SdSocket, ListenAnyIsLoopbackOnly) {
  char errbuf[WS_ERRBUF_SIZE] = "";
  sd_socket listener;
  sd_socket_init(errbuf, &listener);
  ASSERT_EQ(sd_listen_any(errbuf, &listener, 0, 10, 0), 0) << errbuf;
  struct sockaddr_in a;
  socklen_t n = sizeof a;
  getsockname(listener.socket, reinterpret_cast<struct sockaddr*>(&a), &n);
  int port = ntohs(a.sin_port);
  EXPECT_EQ(connect_error("127.0.0.2", port), ECONNREFUSED);
  int fd = raw_connect(port);
  int accepted = -1;
  uint32_t peer = 0;
  EXPECT_EQ(sd_accept(errbuf, &listener, &accepted, &peer, nullptr, 5000), 0) << errbuf;
  EXPECT_EQ(peer, htonl(INADDR_LOOPBACK));
  if (accepted >= 0) close(accepted);
  close(fd);

  sd_socket second;
  sd_socket_init(errbuf, &second);
  EXPECT_EQ(sd_listen_any(errbuf, &second, port, 10, 0), -1);
  EXPECT_EQ(std::string(errbuf), "cannot bind (" + std::to_string(port) + ")");
  EXPECT_EQ(second.socket, 0);
  sd_socket_release(errbuf, &second);
  sd_socket_release(errbuf, &listener);
}
