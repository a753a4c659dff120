/*
 * Keeps two tables, one from Windows Sockets numbers to names and meanings, the other from POSIX
 * errno values to those numbers. A caller that holds an errno first passes it through
 * WsSocketErrorFromErrno and then gives the result to GetSocketErrorText, which formats it. The
 * texts share one buffer per thread, so a text must be used or copied before the same thread asks
 * for another.
 */
#include "websupport/ws-sockerr.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "websupport/sd-msg.h"

namespace {

struct SocketError {
  int code;
  const char* name;
  const char* meaning;
};

// The search compares each code from the front and stops at the first match, so the rows need no
// order, but a code must have one row only.
const SocketError kErrors[] = {
    {10004, "WSAEINTR", "Interrupted system call"},
    {10009, "WSAEBADF", "Bad file number"},
    {10013, "WSAEACCES", "Permission denied"},
    {10014, "WSAEFAULT", "Bad address"},
    {10022, "WSAEINVAL", "Invalid argument"},
    {10024, "WSAEMFILE", "Too many open sockets"},
    {10035, "WSAEWOULDBLOCK", "Operation would block"},
    {10036, "WSAEINPROGRESS", "Operation now in progress"},
    {10037, "WSAEALREADY", "Operation already in progress"},
    {10038, "WSAENOTSOCK", "Socket operation on non-socket"},
    {10039, "WSAEDESTADDRREQ", "Destination address required"},
    {10040, "WSAEMSGSIZE", "Message too long"},
    {10041, "WSAEPROTOTYPE", "Protocol wrong type for socket"},
    {10042, "WSAENOPROTOOPT", "Bad protocol option"},
    {10043, "WSAEPROTONOSUPPORT", "Protocol not supported"},
    {10044, "WSAESOCKTNOSUPPORT", "Socket type not supported"},
    {10045, "WSAEOPNOTSUPP", "Operation not supported on socket"},
    {10046, "WSAEPFNOSUPPORT", "Protocol family not supported"},
    {10047, "WSAEAFNOSUPPORT", "Address family not supported"},
    {10048, "WSAEADDRINUSE", "Address already in use"},
    {10049, "WSAEADDRNOTAVAIL", "Can't assign requested address"},
    {10050, "WSAENETDOWN", "Network is down"},
    {10051, "WSAENETUNREACH", "Network is unreachable"},
    {10052, "WSAENETRESET", "Net connection reset"},
    {10053, "WSAECONNABORTED", "Software caused connection abort"},
    {10054, "WSAECONNRESET", "Connection reset by peer"},
    {10055, "WSAENOBUFS", "No buffer space available"},
    {10056, "WSAEISCONN", "Socket is already connected"},
    {10057, "WSAENOTCONN", "Socket is not connected"},
    {10058, "WSAESHUTDOWN", "Can't send after socket shutdown"},
    {10059, "WSAETOOMANYREFS", "Too many references, can't splice"},
    {10060, "WSAETIMEDOUT", "Connection timed out"},
    {10061, "WSAECONNREFUSED", "Connection refused"},
    {10062, "WSAELOOP", "Too many levels of symbolic links"},
    {10063, "WSAENAMETOOLONG", "File name too long"},
    {10064, "WSAEHOSTDOWN", "Host is down"},
    {10065, "WSAEHOSTUNREACH", "No route to host"},
    {10066, "WSAENOTEMPTY", "Directory not empty"},
    {10067, "WSAEPROCLIM", "Too many processes"},
    {10068, "WSAEUSERS", "Too many users"},
    {10069, "WSAEDQUOT", "Disc quota exceeded"},
    {10070, "WSAESTALE", "Stale NFS file handle"},
    {10071, "WSAEREMOTE", "Too many levels of remote in path"},
    {10091, "WSASYSNOTREADY", "Network subsystem is unavailable"},
    {10092, "WSAVERNOTSUPPORTED", "Winsock version not supported"},
    {10093, "WSANOTINITIALISED", "Winsock not yet initialized"},
    {10101, "WSAEDISCON", "Graceful disconnect in progress"},
    {10107, "WSASYSCALLFAILURE", "System call failure"},
    {11001, "WSAHOST_NOT_FOUND", "Host not found"},
    {11002, "WSATRY_AGAIN", "Non-authoritative host not found"},
    {11003, "WSANO_RECOVERY", "Non-recoverable errors"},
    {11004, "WSANO_DATA", "Valid name, no data record of requested type"},
};

struct ErrnoMap {
  int e;
  int code;
};

// EPIPE and ESHUTDOWN both give 10058, so the mapping cannot be reversed. EAGAIN needs no row on
// Linux, where it has the value of EWOULDBLOCK.
const ErrnoMap kErrnoMap[] = {
    {EINTR, 10004},        {EBADF, 10009},        {EACCES, 10013},         {EFAULT, 10014},
    {EINVAL, 10022},       {EMFILE, 10024},       {EWOULDBLOCK, 10035},    {EINPROGRESS, 10036},
    {EALREADY, 10037},     {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039},   {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047},   {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},    {ENETUNREACH, 10051},    {ENETRESET, 10052},
    {ECONNABORTED, 10053}, {ECONNRESET, 10054},   {ENOBUFS, 10055},        {EISCONN, 10056},
    {ENOTCONN, 10057},     {ESHUTDOWN, 10058},    {ETOOMANYREFS, 10059},   {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061}, {ELOOP, 10062},        {ENAMETOOLONG, 10063},   {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065}, {ENOTEMPTY, 10066},    {EPIPE, 10058},
};

// Each call overwrites this buffer, so two results used in one printf would both show the later
// text. snprintf cuts a text that does not fit.
thread_local char text[WS_ERRBUF_SIZE];

}  // namespace

const char* GetSocketErrorText(int code) {
  // A Linux errno above this range, such as 111 for ECONNREFUSED, has no row in kErrors either and
  // would come out as unknown; mapped to 10061 first, it gets its name. The copy keeps the text
  // apart from strerror's own storage.
  if (code >= 0 && code <= 42) {
    snprintf(text, sizeof text, "%s", strerror(code));
    return text;
  }
  for (const SocketError& e : kErrors) {
    if (e.code == code) {
      // 10061 gives "WSAECONNREFUSED (Connection refused) : errno = 10061".
      snprintf(text, sizeof text, "%s (%s) : errno = %d", e.name, e.meaning, code);
      return text;
    }
  }
  // Negative numbers end here too, since they fail the range test above and match no row.
  snprintf(text, sizeof text, "Unknown error : errno = %d", code);
  return text;
}

int WsSocketErrorFromErrno(int e) {
  for (const ErrnoMap& m : kErrnoMap) {
    if (m.e == e) return m.code;
  }
  // ENOENT, for example, stays 2, which GetSocketErrorText then answers with the C library's text.
  return e;
}
