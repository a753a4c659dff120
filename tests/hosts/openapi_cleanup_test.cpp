// What the launcher clears at its exit is exactly what the web server's
// /run.xslset* left: the registered stylesheet's copy and its value, and
// nothing else of the folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "hosts/tqv-cleanup.h"
#include "platform/config/registry-config.h"
#include "platform/registry/reg-store.h"
#include "tests/fake-shared-server/fake-shared-server.h"
#include "tests/tqv-test-scratch.h"
#include "webserver/pages/xml-api.h"
#include "websupport/ws-reg.h"

namespace {

namespace fs = std::filesystem;

TEST(OpenApiCleanup, RemovesExactlyWhatARegistrationLeft) {
  TqvScratchDir scratch("openapi");
  const std::string root = scratch.path();
  fs::create_directories(root + "/bin");
  reg_set_root(root.c_str());
  reg_set_durable(0);
  const std::string app = root + "/bin";
  // The size counts the terminating NUL. The stylesheet's copy is looked for below under this
  // folder's sample/xsl.
  ASSERT_EQ(SetRegValue(kTqvKey, "app_path", REG_SZ, app.c_str(), (uint32_t)app.size() + 1, 0), 0);
  FakeSharedServer server(std::string(TQV_SOURCE_DIR) + "/tests/fake-shared-server/fixtures");
  server.serveBytes("/s/list.xsl", "<xsl/>");
  const std::string url = "http://127.0.0.2:" + std::to_string(server.port()) + "/s/list.xsl";
  char errbuf[XSL_ERRBUF_SIZE] = "";
  PageServices services;
  // The real handler does the registering, so the cleanup meets the file and value it truly
  // leaves, not ones written by hand.
  ASSERT_EQ(handleXslSet(errbuf, ("xslurl=" + url).c_str(), services), 200) << errbuf;
  const std::string xsl = app + "/sample/xsl";
  // Written only now because the test never makes sample/xsl itself: the registration has to
  // create it first.
  std::ofstream(xsl + "/kept.xsl") << "not registered";
  // Without this check, a registration that stored nothing would let the later absence check pass.
  ASSERT_TRUE(fs::exists(xsl + "/list.xsl"));
  // The result counts files deleted: list.xsl makes 1, and kept.xsl, which has no value, adds
  // nothing.
  EXPECT_EQ(clearOpenApi(), 1);
  EXPECT_FALSE(fs::exists(xsl + "/list.xsl"));
  EXPECT_TRUE(fs::exists(xsl + "/kept.xsl"));
  std::vector<RegValue> left;
  reg_list_values(nullptr, REG_HKLM, kOpenApiKey, &left);
  EXPECT_TRUE(left.empty());
  reg_set_root(nullptr);
}

}  // namespace
