// The pages' private folders under a long XDG_RUNTIME_DIR whose runtime
// folder cannot be made: the support library's reason names the path and
// can fill a message buffer of the engine files (SY_MSG_SIZE); a page that
// took it into a shorter buffer of its own wrote past it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "webserver/pages/item-open.h"
#include "webserver/pages/page-resource.h"
#include "tests/tqv-test-runtime-dir.h"

namespace {

TEST(PagesRuntimeLongPath, ThePrivateFoldersFailCleanly) {
  LongRuntimeDir scope;
  char err[4096] = "";
  EXPECT_EQ(privateTempFolder(err), "");
  EXPECT_NE(std::string(err).find("/proc/xxx"), std::string::npos) << err;
  EXPECT_EQ(mailOpenFolder(), "");
}

}  // namespace
