// The tests' shared scratch and runtime folders: a socket with the longest
// name the scratch folder promises binds in it, a scratch path that would
// leave less room is refused at make(), and the runtime folder's variable
// is put back (set or unset) before the folder goes, links inside it
// removed and never followed.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "tests/tqv-test-runtime-dir.h"
#include "tests/tqv-test-scratch.h"
#include "tests/tqv-test-unix.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST(TestScratch, TheLongestSocketNameItPromisesBindsInEitherPlace) {
  for (TqvScratchPlace place : {TqvScratchPlace::kTestTmp, TqvScratchPlace::kSystemTmp}) {
    TqvScratchDir dir;
    // The longest prefix the path limit allows: the place's parent, "/",
    // the prefix and "-XXXXXX".
    const std::string parent = place == TqvScratchPlace::kSystemTmp ? "/tmp" : TQV_TEST_TMP;
    ASSERT_LE(parent.size() + 1 + 1 + 7, kTqvScratchPathMax);
    std::string prefix(kTqvScratchPathMax - parent.size() - 1 - 7, 'p');
    ASSERT_TRUE(dir.make(prefix, place));
    EXPECT_EQ(dir.path().size(), kTqvScratchPathMax);
    std::string name = "/" + std::string(kTqvScratchSocketNameMax - 1, 's');
    sockaddr_un a;
    ASSERT_TRUE(tqvUnixAddress(dir.path() + name, &a)) << dir.path() + name;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << dir.path() + name;
    close(fd);
    // One byte more would not fit.
    EXPECT_FALSE(tqvUnixAddress(dir.path() + name + "s", &a));
  }
}

TEST(TestScratch, APathPastTheLimitFailsAtMake) {
  TqvScratchDir dir;
  const std::string prefix(kTqvScratchPathMax, 'p');
  bool made = true;
  EXPECT_NONFATAL_FAILURE(made = dir.make(prefix), "is longer than");
  EXPECT_FALSE(made);
  EXPECT_TRUE(dir.path().empty());
}

TEST(TestScratch, RemovedWholeWithLinksNotFollowed) {
  TqvScratchDir outside;
  ASSERT_TRUE(outside.make("outside"));
  const std::string kept = outside / "kept";
  ASSERT_EQ(mkdir(kept.c_str(), 0700), 0);
  std::string path;
  {
    TqvScratchDir dir;
    ASSERT_TRUE(dir.make("whole"));
    path = dir.path();
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink(kept.c_str(), (dir / "sub/link").c_str()), 0);
  }
  EXPECT_FALSE(exists(path));
  EXPECT_TRUE(exists(kept)) << "the link was followed";
}

// Each row: the variable's value before the scope (null: unset), and
// whether the runtime folder is a folder below the scratch folder.
TEST(TestRuntimeDir, PointsAtItsFolderAndPutsTheVariableBack) {
  struct Case {
    const char* before;
    const char* below;
  };
  const Case cases[] = {{nullptr, ""}, {"/run/user/elsewhere", ""}, {"/run/user/elsewhere", "run"}};
  TqvEnvScope whole("XDG_RUNTIME_DIR", "");  // the test's own changes are undone too
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before ? c.before : "(unset)") + " / " + c.below);
    if (c.before)
      setenv("XDG_RUNTIME_DIR", c.before, 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    std::string folder;
    {
      TqvRuntimeDir runtime;
      ASSERT_TRUE(runtime.make("runtime", TqvScratchPlace::kTestTmp, c.below));
      folder = runtime.path();
      const std::string expected = *c.below ? runtime / c.below : runtime.path();
      EXPECT_EQ(runtime.runtime(), expected);
      ASSERT_NE(getenv("XDG_RUNTIME_DIR"), nullptr);
      EXPECT_EQ(std::string(getenv("XDG_RUNTIME_DIR")), expected);
      struct stat st;
      ASSERT_EQ(stat(expected.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE(exists(folder));
    const char* after = getenv("XDG_RUNTIME_DIR");
    if (c.before) {
      ASSERT_NE(after, nullptr);
      EXPECT_STREQ(after, c.before);
    } else {
      EXPECT_EQ(after, nullptr);
    }
  }
}

}  // namespace
