// A compound killed at a random point: a child runs compounds of ten
// inserts through VRXC_Query one after another and tells the parent after
// each one committed; the parent kills it (SIGKILL) after a few, starts
// the engine on the same folder (recovery) and counts the records. Every
// recovery must show whole compounds only, and every compound the child
// reported.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "client/hwzm.h"
#include "tests/tqv-test-scratch.h"

namespace {

constexpr int kPerCompound = 10;

struct Count {
  std::string output;
};
void keep(const char*, const char*, const char* output, int length, int* more, void* user) {
  ((Count*)user)->output.assign(output, (size_t)length);
  *more = 0;
}

// The records the first page's paging line counts.
long records_of(const std::string& page) {
  size_t at = page.rfind(" of ");
  if (at == std::string::npos) at = page.rfind("Total ") + 2;
  std::string digits;
  for (size_t i = at + 4; i < page.size() && (isdigit((unsigned char)page[i]) || page[i] == ','); i++)
    if (page[i] != ',') digits += page[i];
  return digits.empty() ? -1 : atol(digits.c_str());
}

// The child: compounds for ever, a byte to the parent after each commit.
[[noreturn]] void run_compounds(const std::string& conf, int cycle, int fd, bool make) {
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  T_VRXC_LINK* link = nullptr;
  if (VRXC_Initialize(err, "TQV", conf.c_str(), &link) != 0) _exit(2);
  char volume[64] = "";
  if (make && VRXC_Query(err, link, "", volume,
                         "create volume by force file ;use volume file ;"
                         "create table T(K\tstring verbatim primary,N\tint32 null) ;",
                         nullptr, nullptr) != 0)
    _exit(3);
  for (int i = 0;; i++) {
    std::string text = "(";
    for (int j = 0; j < kPerCompound; j++)
      text += "insert into T set K = 'c" + std::to_string(cycle) + "-" + std::to_string(i) + "-" + std::to_string(j) +
              "', N = " + std::to_string(j) + " ;";
    char current[64] = "file";
    if (VRXC_Query(err, link, "", current, (text + ")").c_str(), nullptr, nullptr) != 0) _exit(4);
    if (write(fd, "c", 1) != 1) _exit(5);
  }
}

TEST(CompoundCrash, EveryRecoveryShowsWholeCompoundsOnly) {
  // The children end by _exit or SIGKILL, never by a return, so only
  // this process removes the folder they share.
  TqvScratchDir scratch;
  ASSERT_TRUE(scratch.make("compound-crash"));
  std::string dir = scratch.path(), conf = dir + "/sys.rc";
  mkdir((dir + "/v").c_str(), 0700);
  mkdir((dir + "/l").c_str(), 0700);
  std::ofstream(dir + "/file.rc") << "VOLUME_DEVICE = \"" << dir << "/v\"\nLOG_DEVICE = \"" << dir << "/l\"\n";
  std::ofstream(conf) << "SYS_LOG = \"" << dir << "/kernel.log\"\nVOLUME = file, \"" << dir
                      << "/file.rc\"\nCREATE_MANAGING_THREADS = NO\n";
  long reported = 0;
  for (int cycle = 0; cycle < 3; cycle++) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      run_compounds(conf, cycle, fds[1], cycle == 0);
    }
    close(fds[1]);
    // A different number of commits each cycle before the kill, which then
    // lands somewhere in the next compound.
    // A compound that waits on itself would hang the child: a generous
    // bound turns that into a failure.
    bool stuck = false;
    for (int k = 0; k < 2 + cycle * 3 && !stuck; k++) {
      struct pollfd p = {fds[0], POLLIN, 0};
      char c;
      if (poll(&p, 1, 120000) != 1 || read(fds[0], &c, 1) != 1)
        stuck = true;
      else
        reported++;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    char c;
    while (read(fds[0], &c, 1) == 1) reported++;
    close(fds[0]);
    ASSERT_FALSE(stuck) << "the child stopped or hung before its compounds committed";
    char err[VRXC_ERROR_BUFFER_SIZE] = "";
    T_VRXC_LINK* link = nullptr;
    ASSERT_EQ(VRXC_Initialize(err, "TQV", conf.c_str(), &link), 0) << err;
    Count count;
    char current[64] = "file";
    int rc = VRXC_Query(err, link, "", current, "select K from T pagelength = 1 pageformat = csv ;", keep, &count);
    VRXC_Finalize(err, link);
    ASSERT_EQ(rc, 0) << err;
    long records = records_of(count.output);
    EXPECT_EQ(records % kPerCompound, 0) << count.output;
    // Reported compounds are committed; at most the one being killed more.
    EXPECT_GE(records, reported * kPerCompound) << count.output;
    EXPECT_LE(records, (reported + cycle + 1) * kPerCompound) << count.output;
  }
}

}  // namespace
