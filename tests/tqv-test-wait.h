// Waiting in a test for what another process writes to a file.
//
// Invariants: a wait ends on the event itself, the writer's last bytes in
// the file, never on time gone by: a file that exists is not yet a file
// that is whole (a shell's `{ ...; } >> f` makes it with its first line and
// writes the rest one command at a time, and a loaded machine may stop the
// writer between any two). kTqvFileWaitGuardMs only keeps a fault from
// hanging the test; nothing is judged by how long the wait took.
#pragma once

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

constexpr int kTqvFileWaitGuardMs = 60000;
constexpr int kTqvFileWaitPollUs = 5000;

// The whole of path, or "" when there is none.
inline std::string tqvFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The text of path once it is not empty and ends with ending (what its
// writer writes last), or whatever it holds when the guard has passed.
inline std::string tqvFileOnceItEnds(const std::string& path, const std::string& ending) {
  std::string text;
  for (int i = 0; i < kTqvFileWaitGuardMs * 1000 / kTqvFileWaitPollUs; i++) {
    text = tqvFileText(path);
    if (!text.empty() && text.size() >= ending.size() &&
        text.compare(text.size() - ending.size(), ending.size(), ending) == 0)
      return text;
    usleep(kTqvFileWaitPollUs);
  }
  return text;
}
