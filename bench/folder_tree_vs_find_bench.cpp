// One level of the folder picker's tree against find(1) on the same folder
// of 5,000 subfolders, each holding one subfolder.
//
// The tree side runs what the local-action page does for one expansion
// (folderTreeDocument: the mount table read, the level listed, each
// folder's child flag found by opening it, the names escaped) and the
// percent-encoding of the answer; the other side is
//   find DIR -mindepth 1 -maxdepth 2 -type d
// started with sy_spawn, its output read through a pipe, as a program
// listing the same two levels would. Both run on the same warm folder, best
// of five runs each, and must agree: the 5,000 folders of the first level,
// each with a subfolder. The last lines printed are
//   folder_tree_ms <milliseconds>
//   find_ms <milliseconds>
//   folder_tree_vs_find <tree time / find time>   (goal at most 2.0)
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "sys/sy-spawn.h"
#include "webserver/pages/folder-tree.h"
#include "webserver/pages/page-escape.h"

namespace {

constexpr int kFolders = 5000;
constexpr int kRuns = 5;

double nowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string runFind(const std::string& dir) {
  int fds[2];
  // Both ends close on exec: find gets only the write end, as its output.
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  const T_SPAWN_FD plan_fds[] = {{1, fds[1]}};
  T_SPAWN_PLAN plan = {};
  plan.fds = plan_fds;
  plan.n_fds = 1;
  plan.close_from = SY_SPAWN_KEEP_ALL;
  plan.search_path = true;
  std::string d = dir;
  const char* argv[] = {"find", d.c_str(), "-mindepth", "1", "-maxdepth", "2", "-type", "d", nullptr};
  pid_t pid = 0;
  int r = sy_spawn(&pid, "find", (char* const*)argv, nullptr, &plan);
  close(fds[1]);
  std::string out;
  char buf[65536];
  for (ssize_t n; r == 0 && (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  close(fds[0]);
  int status = 0;
  if (r == 0) waitpid(pid, &status, 0);
  return out;
}

}  // namespace

int main() {
  const char* tmp = getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/folder-tree-bench-" +
                    std::to_string(getpid());
  std::filesystem::create_directories(dir);
  for (int i = 0; i < kFolders; i++) {
    std::string sub = dir + "/폴더 " + std::to_string(i);
    mkdir(sub.c_str(), 0700);
    mkdir((sub + "/안").c_str(), 0700);
  }
  double tree = 1e30, find = 1e30;
  std::string doc, encoded, listed;
  for (int run = 0; run < kRuns; run++) {
    double t0 = nowMs();
    folderTreeDocument(dir + "/", "n", &doc);
    encoded = percentEncode(doc);
    double t1 = nowMs();
    listed = runFind(dir);
    double t2 = nowMs();
    tree = std::min(tree, t1 - t0);
    find = std::min(find, t2 - t1);
  }
  // The same answers: every first-level folder, each with its subfolder.
  size_t items = 0, withChild = 0;
  for (size_t at = doc.find("<item "); at != std::string::npos; at = doc.find("<item ", at + 1)) {
    items++;
    if (doc.compare(at, 19, "<item child=\"1\" id=") == 0) withChild++;
  }
  size_t lines = std::count(listed.begin(), listed.end(), '\n');
  std::filesystem::remove_all(dir);
  if (items != kFolders || withChild != kFolders || lines != 2 * kFolders) {
    fprintf(stderr, "the two sides disagree: %zu items (%zu with a subfolder), %zu find lines\n",
            items, withChild, lines);
    return 1;
  }
  printf("folder_tree_ms %.2f\n", tree);
  printf("find_ms %.2f\n", find);
  printf("folder_tree_vs_find %.2f\n", tree / find);
  return 0;
}
