/*
 * Finds the uid that owns the other end of a connected socket and compares it with this process's
 * effective uid. A Unix socket answers from its peer credentials. An IPv4 TCP connection is
 * reduced to its two addresses, which a PeerTable looks up by netlink query and, if that yields no
 * uid, in /proc/net/tcp. Failures travel upwards as negative values, which the same-user checks
 * turn into 0.
 */
#include "sys/sy-sock-peer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// How long the kernel's answer to the socket table query may take.
constexpr int kDiagWaitMs = 1000;

// Both ends must be AF_INET: an IPv6 socket gives false even when it carries an IPv4-mapped peer.
// The length is set again before the second call because getsockname overwrites it.
bool endpoints(int socket, sockaddr_in* local, sockaddr_in* peer) {
  socklen_t n = sizeof *local;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(local), &n) != 0 || local->sin_family != AF_INET) return false;
  n = sizeof *peer;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(peer), &n) != 0 || peer->sin_family != AF_INET) return false;
  return true;
}

int openDiag() { return socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG); }

// The peer's socket is the one whose source is our peer and whose
// destination is our local end. -1 when the table has no such socket;
// -2 when no answer came, so the connection may hold a late one.
long uidFromDiag(int nl, uint32_t sequence, const sockaddr_in& local, const sockaddr_in& peer) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message;
  memset(&message, 0, sizeof message);
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // Without NLM_F_DUMP this asks for one exact socket instead of a listing of the table.
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = sequence;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  // Every state bit is set, so the request itself excludes no TCP state.
  message.request.idiag_states = ~0u;
  // Ports and addresses stay in network byte order on both sides, so they are copied and later
  // compared without conversion.
  message.request.id.idiag_sport = peer.sin_port;
  message.request.id.idiag_dport = local.sin_port;
  message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel;
  memset(&kernel, 0, sizeof kernel);
  kernel.nl_family = AF_NETLINK;
  if (sendto(nl, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof message)) {
    return -2;
  }
  alignas(nlmsghdr) char buffer[8192];
  for (;;) {
    // The kernel answers within the send as a rule; the wait is for the
    // exception.
    ssize_t n = recv(nl, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p = {nl, POLLIN, 0};
      if (poll(&p, 1, kDiagWaitMs) != 1) return -2;
      continue;
    }
    if (n <= 0) return -2;
    for (nlmsghdr* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, static_cast<size_t>(n));
         h = NLMSG_NEXT(h, n)) {
      // If a datagram holds only stale answers, the inner loop runs out and the outer one receives
      // again.
      if (h->nlmsg_seq != sequence) continue;  // a late answer to an earlier query
      // An error reply carries our sequence number too; it gives -1, not -2, because the query was
      // answered and the connection remains usable.
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return -1;
      const inet_diag_msg* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // The kernel's lookup can settle on a listening socket when no connection matches, so all
      // four values are checked before its uid is believed.
      if (d->id.idiag_sport == peer.sin_port && d->id.idiag_dport == local.sin_port &&
          d->id.idiag_src[0] == peer.sin_addr.s_addr && d->id.idiag_dst[0] == local.sin_addr.s_addr) {
        return d->idiag_uid;
      }
      return -1;
    }
  }
}

// The "%08X:%04X" form of /proc/net/tcp: the address in the kernel's byte
// order printed as one number, the port in host order.
void procForm(const sockaddr_in& a, char out[16]) {
  snprintf(out, 16, "%08X:%04X", static_cast<unsigned>(a.sin_addr.s_addr), ntohs(a.sin_port));
}

long uidFromProcTable(const char* table, const sockaddr_in& local, const sockaddr_in& peer) {
  char want_local[16], want_remote[16];
  // The row wanted is the peer's own, so its local column holds the peer's address and its remote
  // column ours.
  procForm(peer, want_local);
  procForm(local, want_remote);
  FILE* f = fopen(table, "r");
  if (f == nullptr) return -1;
  char line[512];
  long uid = -1;
  while (fgets(line, sizeof line, f) != nullptr) {
    char sl[16], l[64], r[64], st[16], queues[64], tr[64], retr[16];
    long u;
    // The heading line drops out here: its eighth word is not a number, so only seven fields
    // convert.
    if (sscanf(line, "%15s %63s %63s %15s %63s %63s %15s %ld", sl, l, r, st, queues, tr, retr, &u) != 8) continue;
    if (strcmp(l, want_local) == 0 && strcmp(r, want_remote) == 0) {
      uid = u;
      break;
    }
  }
  fclose(f);
  return uid;
}

}  // namespace

long PeerUidFromProcTable(const char* table, int socket) {
  sockaddr_in local, peer;
  if (!endpoints(socket, &local, &peer)) return -1;
  return uidFromProcTable(table, local, peer);
}

long PeerUid(int socket) {
  sockaddr_storage address;
  socklen_t n = sizeof address;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &n) != 0) return -1;
  if (address.ss_family == AF_UNIX) {
    ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
    return cred.uid;
  }
  sockaddr_in local, peer;
  if (!endpoints(socket, &local, &peer)) return -1;
  // Lives for this one query; its destructor closes the netlink socket.
  PeerTable table;
  return table.uidOf(local, peer);
}

int PeerIsSameUser(int socket) {
  long uid = PeerUid(socket);
  // The sign is tested before the cast, because -1 as a uid_t would turn into a large
  // valid-looking uid.
  return uid >= 0 && static_cast<uid_t>(uid) == geteuid() ? 1 : 0;
}

PeerTable::~PeerTable() {
  if (diag_ >= 0) close(diag_);
}

// Opens the netlink socket on first use and keeps it after an answer, even a negative one. Only -2
// closes it, and the next call then opens a new one. Either negative result falls through to the
// table scan, so a caller sees -1 only after both ways failed.
long PeerTable::uidOf(const sockaddr_in& local, const sockaddr_in& peer) {
  if (local.sin_family != AF_INET || peer.sin_family != AF_INET) return -1;
  if (diag_ < 0) diag_ = openDiag();
  long uid = diag_ < 0 ? -2 : uidFromDiag(diag_, ++sequence_, local, peer);
  if (uid == -2 && diag_ >= 0) {
    close(diag_);
    diag_ = -1;
  }
  if (uid < 0) uid = uidFromProcTable("/proc/net/tcp", local, peer);
  return uid;
}

int PeerTable::isSameUser(const sockaddr_in& local, const sockaddr_in& peer) {
  long uid = uidOf(local, peer);
  return uid >= 0 && static_cast<uid_t>(uid) == geteuid() ? 1 : 0;
}
