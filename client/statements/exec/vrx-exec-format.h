// Formatting of the short texts the printers put together: one line or
// cell of printf form, as a string.
//
// Invariants: the result holds at most VRX_FORMAT_ROOM - 1 characters;
// a longer text is cut, never written past its room.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_EXEC_FORMAT_H
#define CLIENT_STATEMENTS_EXEC_VRX_EXEC_FORMAT_H

#include <string>

constexpr int VRX_FORMAT_ROOM = 512;

std::string vrx_format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same cut to room characters (room at most VRX_FORMAT_ROOM).
std::string vrx_format_cell(int room, const char* format, ...) __attribute__((format(printf, 2, 3)));

#endif
