// The pages' private folders under a long XDG_RUNTIME_DIR whose runtime
// folder cannot be made: the support library's reason names the path and
// can fill a message buffer of the engine files (SY_MSG_SIZE); a page that
// took it into a shorter buffer of its own wrote past it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "webserver/pages/item-open.h"
#include "webserver/pages/page-resource.h"

namespace {

struct LongRuntimeDir {
  std::string saved;
  bool had = false;
  LongRuntimeDir() {
    const char* old = getenv("XDG_RUNTIME_DIR");
    had = old != nullptr;
    if (had) saved = old;
    // Under /proc nothing can be made, so the reason is given, path and all.
    setenv("XDG_RUNTIME_DIR", ("/proc/" + std::string(600, 'x')).c_str(), 1);
  }
  ~LongRuntimeDir() {
    if (had)
      setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
};

TEST(PagesRuntimeLongPath, ThePrivateFoldersFailCleanly) {
  LongRuntimeDir scope;
  char err[4096] = "";
  EXPECT_EQ(privateTempFolder(err), "");
  EXPECT_NE(std::string(err).find("/proc/xxx"), std::string::npos) << err;
  EXPECT_EQ(mailOpenFolder(), "");
}

}  // namespace
