// The text of a socket error number, in the Windows Sockets form that the
// messages of the web fetch and the web server carry.
//
// Numbers up to 42 give the C library's text for that number; the Windows
// Sockets numbers (10004 ... 11004) give "<name> (<meaning>) : errno = <n>";
// any other number (the web fetch's own codes, HTTP statuses) gives
// "Unknown error : errno = <n>". The text is kept in a buffer of the calling
// thread and stays valid until the same thread asks again, so worker
// threads can report at the same time.
//
// The socket layer answers Windows Sockets numbers; WsSocketErrorFromErrno
// maps a POSIX errno to the number the system's texts and codes expect.
#ifndef WEBSUPPORT_WS_SOCKERR_H
#define WEBSUPPORT_WS_SOCKERR_H

const char* GetSocketErrorText(int code);

// The Windows Sockets number for a POSIX errno (ECONNREFUSED -> 10061 and so
// on); an errno without a counterpart is given back unchanged.
int WsSocketErrorFromErrno(int e);

#endif
