// The fake shared server as a program, for the browser tests:
//   fake-shared-server FIXTURES MODE LOG [KEY=FILE ...]
// MODE: normal, closed, stall, big or html. It prints its port on a line of
// its own, appends every request line to LOG as it comes, and ends after 200
// requests (a browser test clicks every row of a page) or when its standard
// input closes: when the test stops it, or ends in any way. It has no time
// limit of its own: a test that covers many pages took longer than one on a
// busy machine, and the server had stopped answering in the middle of it.
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tests/fake-shared-server/fake-shared-server.h"

namespace {

// The most requests one run answers.
constexpr int kRequestBudget = 200;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: fake-shared-server FIXTURES MODE LOG [KEY=FILE ...]\n");
    return 2;
  }
  std::string mode = argv[2];
  FakeSharedServer::Mode m = mode == "closed" ? FakeSharedServer::CLOSED_PORT
                             : mode == "stall" ? FakeSharedServer::STALL
                             : mode == "big"   ? FakeSharedServer::BIG_ANSWER
                             : mode == "html"  ? FakeSharedServer::HTML_PAGE
                                               : FakeSharedServer::NORMAL;
  FakeSharedServer server(argv[1], m, kRequestBudget, std::numeric_limits<int>::max());
  for (int i = 4; i < argc; i++) {
    const char* eq = strchr(argv[i], '=');
    if (eq != nullptr) server.answerWith(std::string(argv[i], static_cast<size_t>(eq - argv[i])), eq + 1);
  }
  printf("%d\n", server.port());
  fflush(stdout);
  size_t written = 0;
  for (;;) {
    struct pollfd p = {0, POLLIN, 0};
    char byte;
    bool closed = poll(&p, 1, 50) > 0 && read(0, &byte, 1) <= 0;
    std::vector<std::string> lines = server.requestLines();
    if (lines.size() > written) {
      std::ofstream log(argv[3], std::ios::app);
      for (; written < lines.size(); written++) log << lines[written] << "\n";
    }
    if (closed) break;
  }
  return 0;
}
