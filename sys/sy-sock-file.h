// File transfer between two connected peers: one side sends a file, the
// other receives it into the first of its directories with room for it.
//
// The handshake and the data, in the order they cross the connection. Every
// integer is 4 bytes, signed, little-endian; every exchange uses the
// polling send and receive of sys/sy-sock.h with the caller's time-out.
//
//   receiver -> sender   B        block size, 128 .. 67 108 864
//   sender   -> receiver N        file size in bytes, 0 .. 2^31 - 1
//                        L        name length, then L bytes of the file's
//                        name[L]  base name, no NUL
//                        S        status length (text length + 1), then
//                        text[S]  the status text with its NUL; "" = ready
//   receiver -> sender   A        answer length (text length + 1), then
//                        text[A]  the answer with its NUL; "" = file open
//   sender   -> receiver piece 1, piece 2, ...   min(remaining, B) bytes each
//   receiver -> sender   after every piece whose number is a multiple of
//                        1024: one byte, 0 when every write so far was
//                        complete, 1 when one fell short (both sides stop)
//
// A non-empty status ends both sides ("sender: %s" at the receiver); a
// non-empty answer too ("recipient: %s" at the sender).
//
// The receiver never takes a path from its peer: the peer's name is a bare
// file name of at most SY_SOCK_FILE_NAME_MAX bytes, without '/', without
// "..", without NUL, and the file is created anew (never opened through a
// link, never written over) with mode SY_SOCK_FILE_MODE. A transfer that
// fails leaves the target file as far as it was written.
#ifndef SYS_SY_SOCK_FILE_H
#define SYS_SY_SOCK_FILE_H

#include <stdint.h>

#include "sys/sy-sock.h"

#define SY_SOCK_FILE_BLOCK_MIN 128
#define SY_SOCK_FILE_BLOCK_MAX 67108864

// Longest name the receiver takes from its peer (its name field holds 64
// bytes with the NUL).
#define SY_SOCK_FILE_NAME_MAX 63

// Mode of a received file.
#define SY_SOCK_FILE_MODE 0640

// Pieces between two status bytes of the receiver.
#define SY_SOCK_FILE_STATUS_EVERY 1024

// The sending side: sends the file at path, announcing size bytes (the
// file's size when size is 0), throttled to bit_rate (see
// sys/sy-sock-throttle.h). Returns once the receiver's system has taken
// every byte, so that closing the socket straight after cannot reset the
// connection under the file's tail. 0, or -1 with a message.
int sy_socket_send_file(char* msg, C_SOCKET* socket, const char* path, int64_t size, int bit_rate,
                        int timeout_ms);

// The receiving side: receives one file into the first of the count
// directories that has room for it (the first one when none has), under
// name, or under the sender's name when name is null. block_size is cut to
// 128 .. 67 108 864. On success the out values (each may be null) get the
// chosen directory's index, the bytes received, the poll steps of all
// receives, and the seconds spent receiving and spent writing and
// throttling. 0, or -1 with a message.
int sy_socket_recv_file(char* msg, C_SOCKET* socket, const char* const* directories, int count,
                        const char* name, int block_size, int bit_rate, int timeout_ms, int* directory_index,
                        int64_t* bytes, int* polls, double* receive_seconds, double* disk_seconds);

#endif
