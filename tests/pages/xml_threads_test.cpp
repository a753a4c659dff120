// Many programs asking the XML search at once: 32 concurrent /run.xrun*
// of all categories through the product's HTTP server, each answer whole
// and well-formed (the ThreadSanitizer stage runs this file).
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/pages/page-fixture.h"
#include "tests/pages/xml-fixture.h"
#include "tests/webserver/http-fixture.h"
#include "webserver/pages/xml-api.h"

namespace {

using namespace pagetest;

constexpr int kClients = 32;

class XmlThreads : public PageWorld {};

TEST_F(XmlThreads, ConcurrentAnswersAreWholeAndWellFormed) {
  // Puts 20 records in each of three groups, 60 in all, with "report" in every title so that the
  // one query below finds the whole set. The numbers 1 to 20, 101 to 120 and 201 to 220 do not
  // overlap.
  for (int i = 1; i <= 20; i++) {
    const std::string n = std::to_string(i);
    index.addRecord({0, 0, i, {{"KEY", "/d/\xEB\xB3\xB4\xEA\xB3\xA0\xEC\x84\x9C " + n + ".doc"}, {"TITLE", "report " + n},
                               {"EXT", "DOC"}, {"EXT_INT", "DOC"}, {"TIME", "20070627143500"}}});
    index.addRecord({0, 2, 100 + i, {{"KEY", "/p/" + n + ".jpg"}, {"TITLE", "report " + n}, {"FILE_TYPE", "1"}}});
    index.addRecord({1, 3, 200 + i, {{"KEY", "/m/a.mbox\\" + n}, {"TITLE", "report " + n}, {"TYPE", "0"}}});
  }
  setPageServices(services);
  HttpEntries e;
  e.xmlApiRequest = [](PageConnection& c, const char* query) { return handleXmlApiRequest(c, query); };
  httptest::ServerFixture web(kClients, CHECK_ALL, e);
  ASSERT_TRUE(web.ok) << web.error;
  // Client threads only count their good answers here; the checks run on the main thread after the
  // joins.
  std::atomic<int> whole{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; i++)
    clients.emplace_back([&, i] {
      // Page sizes run from 1 to 20 and then from 1 to 12: client 0 asks for 1 item, client 19 for
      // 20, client 31 for 12. The total stays 60 whatever the page size.
      httptest::Answer a = web.exchange(web.get("/run.xrun*?search_category=0&search_query=report&page_size=" +
                                                std::to_string(1 + i % 20)),
                                        30000);
      xmltest::Answer x(a.body);
      if (a.status == 200 && x.parsed() && x.count("//DocItem") == (size_t)(1 + i % 20) &&
          x.one("//ResponseInfo/TotalCount") == "60")
        whole++;
    });
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(whole.load(), kClients);
  // Read after the joins, when no client is still waiting for an answer.
  EXPECT_EQ(index.openHandles(), 0);
  setPageServices(PageServices());
}

}  // namespace
