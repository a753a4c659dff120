// The cache of compiled templates that the server hands to the pages: a
// template wanted by 1,000 requests on several workers at once is compiled
// once and every request gets its page; a changed file is compiled again;
// the one-argument entries render from the cache given to setPageServices.
#include "tests/pages/page-fixture.h"

#include <thread>

#include "webserver/qsp-cache.h"

namespace {

using pagetest::FakeConnection;
using pagetest::PageWorld;

class TemplateCache : public PageWorld {
 protected:
  void SetUp() override {
    PageWorld::SetUp();
    writeDumpTemplates({"cgi_target"}, {"error_message"}, {"error_message"});
    services.templates = &cache;
  }
  void TearDown() override {
    setPageServices(PageServices());
    PageWorld::TearDown();
  }
  // The start page's body for one request.
  std::string startPage(bool given = true) {
    FakeConnection c;
    c.params["cgi_mode"] = "9";
    if (given)
      handleRunRequest(c, services);
    else
      handleRunRequest(c);
    return c.body;
  }
  QspTemplateCache cache;
};

TEST_F(TemplateCache, OneCompilationServesEveryWorker) {
  constexpr int kWorkers = 8, kEach = 125;
  std::atomic<int> good{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; w++)
    workers.emplace_back([&] {
      for (int i = 0; i < kEach; i++)
        if (startPage().rfind("start:cgi_target=1;", 0) == 0) good++;
    });
  for (auto& t : workers) t.join();
  EXPECT_EQ(good.load(), kWorkers * kEach);
  EXPECT_EQ(cache.compilations(), 1u);
  EXPECT_EQ(index.openHandles(), 0);

  // The error page is a template of its own, compiled once too.
  for (int i = 0; i < 3; i++) {
    FakeConnection c;
    c.params["cgi_mode"] = "11";
    handleRunRequest(c, services);
    EXPECT_EQ(c.body.rfind("error:", 0), 0u) << c.body;
  }
  EXPECT_EQ(cache.compilations(), 2u);
}

TEST_F(TemplateCache, AChangedTemplateIsCompiledAgain) {
  EXPECT_EQ(startPage().rfind("start:", 0), 0u);
  // A new file in its place (another inode), as an installation writes it.
  writeFile("html/index.html.new", "renewed:<%= encodeHtml(@cgi_target) %>");
  std::filesystem::rename(root + "/html/index.html.new", root + "/html/index.html");
  EXPECT_EQ(startPage(), "renewed:1");
  EXPECT_EQ(startPage(), "renewed:1");
  EXPECT_EQ(cache.compilations(), 2u);
}

TEST_F(TemplateCache, TheEntriesRenderFromTheCacheTheServerSet) {
  setPageServices(services);
  EXPECT_EQ(startPage(false).rfind("start:", 0), 0u);
  EXPECT_EQ(startPage(false).rfind("start:", 0), 0u);
  EXPECT_EQ(cache.compilations(), 1u);
}

}  // namespace
