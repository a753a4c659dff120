// The owner of a local connection's other end.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ctype.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sys/sy-sock-peer.h"

namespace {

// A connected TCP pair on 127.0.0.1.
struct TcpPair {
  int client = -1, server = -1;
  TcpPair() {
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &n);
    listen(l, 1);
    client = socket(AF_INET, SOCK_STREAM, 0);
    connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    server = accept(l, nullptr, nullptr);
    close(l);
  }
  ~TcpPair() {
    close(client);
    close(server);
  }
};

TEST(PeerUid, TcpPeerOfThisUserBothWays) {
  TcpPair pair;
  ASSERT_GE(pair.server, 0);
  EXPECT_EQ(PeerUid(pair.server), static_cast<long>(geteuid()));
  EXPECT_EQ(PeerUid(pair.client), static_cast<long>(geteuid()));
  EXPECT_EQ(PeerIsSameUser(pair.server), 1);
  // The table scan finds the same socket the kernel query does.
  EXPECT_EQ(PeerUidFromProcTable("/proc/net/tcp", pair.server), static_cast<long>(geteuid()));
  EXPECT_EQ(PeerUidFromProcTable("/nonexistent", pair.server), -1);
}

// A server's table answers connection after connection over its one kept
// query socket, fails closed for a pair of addresses no socket has, and
// answers the next live pair again with its own uid.
TEST(PeerUid, KeptTableAnswersEachConnectionAndFailsClosedForAGoneOne) {
  PeerTable table;
  sockaddr_in gonePeer, goneLocal;
  {
    TcpPair pair;
    ASSERT_GE(pair.server, 0);
    socklen_t n = sizeof goneLocal;
    ASSERT_EQ(getsockname(pair.server, reinterpret_cast<sockaddr*>(&goneLocal), &n), 0);
    n = sizeof gonePeer;
    ASSERT_EQ(getpeername(pair.server, reinterpret_cast<sockaddr*>(&gonePeer), &n), 0);
  }
  // The closed client's socket lingers in TIME_WAIT at most, owned by no one;
  // a port no socket was ever bound to is asked too.
  sockaddr_in never = gonePeer;
  never.sin_port = 0;
  for (int round = 0; round < 3; round++) {
    TcpPair pair;
    ASSERT_GE(pair.server, 0);
    sockaddr_in local, peer;
    socklen_t n = sizeof local;
    ASSERT_EQ(getsockname(pair.server, reinterpret_cast<sockaddr*>(&local), &n), 0);
    n = sizeof peer;
    ASSERT_EQ(getpeername(pair.server, reinterpret_cast<sockaddr*>(&peer), &n), 0);
    EXPECT_EQ(table.uidOf(local, peer), static_cast<long>(geteuid())) << round;
    EXPECT_EQ(table.isSameUser(local, peer), 1) << round;
    EXPECT_EQ(table.isSameUser(goneLocal, never), 0) << round;
    EXPECT_LE(table.uidOf(goneLocal, gonePeer), 0) << round;
  }
  sockaddr_in unix_like = gonePeer;
  unix_like.sin_family = AF_UNIX;
  EXPECT_EQ(table.uidOf(goneLocal, unix_like), -1);
}

TEST(PeerUid, UnixPeerAndSocketsWithoutPeer) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_EQ(PeerUid(sv[0]), static_cast<long>(geteuid()));
  close(sv[0]);
  close(sv[1]);
  // Nothing to ask about fails closed.
  int lone = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(PeerUid(lone), -1);
  EXPECT_EQ(PeerIsSameUser(lone), 0);
  close(lone);
  EXPECT_EQ(PeerIsSameUser(-1), 0);
}

}  // namespace
