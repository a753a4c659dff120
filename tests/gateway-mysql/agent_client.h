// The engine's end of the agent exchange, for the agent tests: the
// request file written into <runtime>/dbwc/ (0600, one value a line), the
// 16-byte request over <runtime>/dbwc-<port>.sock, the 16-byte reply, the
// status line left in the request file and the answer file it names.
#ifndef TESTS_GATEWAY_MYSQL_AGENT_CLIENT_H
#define TESTS_GATEWAY_MYSQL_AGENT_CLIENT_H

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/hwzm-rpc/rpc_fixture.h"

namespace gwmy {

struct AgentReply {
  bool answered = false;  // 16 bytes beginning "DBWS" came back
  int status = -1;
  std::string answer;  // the named answer file's text
  std::string status_line;
};

inline AgentReply agent_request(const std::string& runtime, int port, char letter,
                                const std::vector<std::string>& lines) {
  static unsigned counter = 0x1000;
  AgentReply r;
  char name[9];
  snprintf(name, sizeof name, "%08X", ++counter);
  const std::string dir = runtime + "/dbwc", file = dir + "/" + name;
  mkdir(dir.c_str(), 0700);
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return r;
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  ssize_t n = write(fd, text.data(), text.size());
  (void)n;
  close(fd);
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  const std::string path = runtime + "/dbwc-" + std::to_string(port) + ".sock";
  memcpy(a.sun_path, path.c_str(), path.size());
  unsigned char msg[16] = {'D', 'B', 'W', 'C', static_cast<unsigned char>(letter)};
  memcpy(msg + 5, name, 8);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && send(s, msg, 16, MSG_NOSIGNAL) == 16) {
    unsigned char reply[16];
    size_t have = 0;
    while (have < 16) {
      ssize_t got = recv(s, reply + have, 16 - have, 0);
      if (got <= 0) break;
      have += static_cast<size_t>(got);
    }
    if (have == 16 && memcmp(reply, "DBWS", 4) == 0) {
      r.answered = true;
      r.status = reply[4];
      const std::string answer_name(reinterpret_cast<char*>(reply + 5), strnlen(reinterpret_cast<char*>(reply + 5), 11));
      if (!answer_name.empty()) {
        r.answer = rpcfix::read_file(dir + "/" + answer_name);
        unlink((dir + "/" + answer_name).c_str());
      }
    }
  }
  close(s);
  r.status_line = rpcfix::read_file(file);
  unlink(file.c_str());
  return r;
}

// The pid of a status line "DBWCSTAT E <pid>\n", or -1.
inline int status_pid(const std::string& line) {
  if (line.rfind("DBWCSTAT ", 0) != 0 || line.size() < 12) return -1;
  return atoi(line.c_str() + 11);
}

}  // namespace gwmy

#endif
