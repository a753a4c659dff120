// Windows of the programs as Unix-domain sockets: the window titled T is the
// stream socket "<runtime>/T.sock" in the user's private runtime folder
// (sys/sy-runtime.h). Finding a window is connecting to it; a WM_COPYDATA
// is one record on a new connection, answered with one integer.
//
// Record (all little-endian):
//   offset 0  uint32  message: WIN_MSG_COPYDATA (0x004A), WIN_MSG_COMMAND
//                     (0x0111, a menu command) or a plain message
//   offset 4  uint32  dwData, the code of the notice (the menu command's id;
//                     0 for a plain message)
//   offset 8  uint32  cbData, the number of data bytes that follow (at most
//                     WIN_MAX_COPYDATA)
//   offset 12 cbData bytes
// Answer: int32, the receiver's result, then the receiver closes.
//
// Both ends accept only a peer of their own user (SO_PEERCRED); every
// connect, send and receive is bounded by the time-out.
//
// While a sender waits for its answer, its thread still serves its own
// window when one is registered with win_set_pump: a receiver may send to
// the sender before it answers (a query answered by a message of its own),
// and without this each would wait for the other until the time-out.
#ifndef PLATFORM_WINDOW_WIN_SOCKET_H
#define PLATFORM_WINDOW_WIN_SOCKET_H

#include <stddef.h>
#include <stdint.h>

#include <string>

constexpr uint32_t WIN_MSG_COPYDATA = 0x004A;
constexpr uint32_t WIN_MSG_COMMAND = 0x0111;
constexpr uint32_t WIN_MAX_COPYDATA = 64 * 1024;
constexpr size_t WIN_RECORD_HEADER = 12;

// "<runtime>/<title>.sock"; empty when the runtime folder is refused.
std::string win_socket_path(const char* title);

// Sends a WM_COPYDATA to the window and waits at most timeout_ms (project
// clock) for its answer. 0 with *answer set; 1 when no such window answers
// the connect (missing, or not this user's); -1 when it broke off or timed
// out.
int win_send_copydata(const char* title, uint32_t code, const void* data, uint32_t size,
                      int timeout_ms, int32_t* answer);

// Sends any message (win_send_copydata is the WM_COPYDATA form); results as
// there.
int win_send_message(const char* title, uint32_t message, uint32_t code, const void* data,
                     uint32_t size, int timeout_ms, int32_t* answer);

// Whether the window answers a connect as this user's: finding a window by
// its title. Nothing is sent.
bool win_window_exists(const char* title);

// Registers, for the calling thread, the listening socket of its own window
// and the routine that accepts and serves one connection of it; fd -1
// clears it.
typedef void (*win_pump_fn)(void* context);
void win_set_pump(int listen_fd, win_pump_fn serve, void* context);

// Reads one record of any message within timeout_ms; 0 with its fields, -1
// when the peer is another user's or the record is malformed.
int win_read_message(int fd, int timeout_ms, uint32_t* message, uint32_t* code,
                     std::string* data);

// The receiving side for one accepted connection (launcher, tests): reads
// one record within timeout_ms; 0 with the code and data, -1 when the peer
// is another user's or the record is malformed.
int win_read_copydata(int fd, int timeout_ms, uint32_t* code, std::string* data);
// Writes the answer; 0 or -1.
int win_write_answer(int fd, int32_t answer, int timeout_ms);

#endif
