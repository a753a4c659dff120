// Whether the other end of a local connection belongs to this user.
//
// The servers of the system bind loopback only, but every user of the
// machine can reach loopback; so each server asks, before it reads a
// request, who owns the connecting socket, and closes a connection of
// another user without an answer. For TCP the owner is the uid of the
// peer's socket as the kernel's socket table gives it (a NETLINK_SOCK_DIAG
// query for the exact pair of addresses, else a scan of /proc/net/tcp);
// for a Unix socket the peer's credentials (SO_PEERCRED).
//
// An owner that cannot be found counts as another user: the check fails
// closed.
//
// PeerTable is the same check for a server that checks every connection it
// accepts: the two addresses come from accept and the listening socket (no
// lookups of its own), and the socket table connection stays open between
// checks. Each query carries its own sequence number and only the answer
// with that number counts, so a late answer to an earlier query is never
// taken for this one; after a query that got no answer the connection is
// made anew.
#ifndef SYS_SY_SOCK_PEER_H
#define SYS_SY_SOCK_PEER_H

#include <netinet/in.h>
#include <stdint.h>
#include <sys/types.h>

// The uid owning the peer's end of the connected socket, or -1 when it
// cannot be found.
long PeerUid(int socket);

// 1 when the peer's uid is this process's effective uid, else 0.
int PeerIsSameUser(int socket);

// For tests: the /proc/net/tcp scan alone, over the given file.
long PeerUidFromProcTable(const char* table, int socket);

// One thread's at a time.
class PeerTable {
 public:
  PeerTable() = default;
  ~PeerTable();
  PeerTable(const PeerTable&) = delete;
  PeerTable& operator=(const PeerTable&) = delete;
  // The uid owning the TCP socket `peer` connected to our end `local`, or -1.
  long uidOf(const sockaddr_in& local, const sockaddr_in& peer);
  // 1 when that uid is this process's effective uid, else 0.
  int isSameUser(const sockaddr_in& local, const sockaddr_in& peer);

 private:
  int diag_ = -1;
  uint32_t sequence_ = 0;
};

#endif
