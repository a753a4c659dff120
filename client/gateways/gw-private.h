// The private places of the agent exchange: the runtime folder of this
// user's programs, its "dbwc" folder that holds request files and the
// agents' answer files, and the agents' sockets "dbwc-<port>.sock" beside
// it.
//
// Invariants: the dbwc folder is a real folder of this user with mode
// 0700, checked with lstat before every use; a request file is created
// there with O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600, under a name of
// eight random upper-case hexadecimal digits drawn again while the name is
// taken, so no request file is shared, guessed or written through a link.
#ifndef CLIENT_GATEWAYS_GW_PRIVATE_H
#define CLIENT_GATEWAYS_GW_PRIVATE_H

#include <string>
#include <vector>

constexpr int GW_REQUEST_NAME_DIGITS = 8;

// The runtime folder: 0, or -1 with its message.
int gw_runtime_folder(char* err, std::string* out);
// The agents' folder <runtime>/dbwc, made when missing: 0, or -1 with the
// message.
int gw_agent_folder(char* err, std::string* out);
// The socket of the agent at the port.
int gw_agent_socket_path(char* err, int port, std::string* out);

// A new request file holding the lines, each followed by a line end: 0
// with its name (GW_REQUEST_NAME_DIGITS + 1 bytes) and path, or -1 with
// "cannot open file '%s'." (or the folder's message). A line holding a line
// end of its own would shift every later line, so such a value is refused
// with "gateway value holds a line end.".
int gw_make_request_file(char* err, const std::vector<std::string>& lines, char* name, std::string* path);

#endif
