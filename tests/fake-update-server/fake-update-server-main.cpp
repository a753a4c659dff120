// The fake update server as a program, for trying the update programs by
// hand against a tree signed with sign-update:
//   fake-update-server TREE VERSION [CHECK-ANSWER]
// It prints its address (the value for update_url) on a line of its own,
// writes every request line to standard error as it comes, and ends after
// 1,000 requests, 10 minutes, or when its standard input closes.
#include <poll.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/fake-update-server/fake-update-server.h"

namespace {
constexpr int kBudget = 1000;
constexpr int kLifeMs = 10 * 60 * 1000;
constexpr int kPollMs = 50;
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: fake-update-server TREE VERSION [CHECK-ANSWER]\n");
    return 2;
  }
  FakeUpdateServer server(argv[1], argv[2], kBudget, kLifeMs);
  if (argc == 4) server.checkAnswer(argv[3]);
  printf("%s\n", server.url().c_str());
  fflush(stdout);
  size_t written = 0;
  for (int waited = 0; waited < kLifeMs; waited += kPollMs) {
    struct pollfd p = {0, POLLIN, 0};
    char byte;
    bool closed = poll(&p, 1, kPollMs) > 0 && read(0, &byte, 1) <= 0;
    std::vector<std::string> lines = server.requestLines();
    for (; written < lines.size(); written++) fprintf(stderr, "%s\n", lines[written].c_str());
    if (closed) break;
  }
  return 0;
}
