// /run.xslset* against a server on 127.0.0.2: a stylesheet's copy kept as
// a private file in <app_path>/sample/xsl and its URL registered, a second
// registration fetching nothing, every unsound URL or name, an answer past
// the limit and the registration past the most refused with nothing
// written, and registrations made at once leaving one whole copy.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/config/registry-config.h"
#include "platform/registry/reg-store.h"
#include "tests/fake-shared-server/fake-shared-server.h"
#include "tests/pages/page-fixture.h"
#include "webserver/pages/xml-api.h"

namespace {

using namespace pagetest;

std::string fixtures() { return std::string(TQV_SOURCE_DIR) + "/tests/fake-shared-server/fixtures"; }

// Mixes LF with CRLF and ends in a 0xFF byte, which no valid UTF-8 text holds, so a newline or
// character set conversion would change the copy. It has no inner NUL, since it is compared as a C
// string.
const char kSheet[] = "<?xml version=\"1.0\"?>\n<xsl:stylesheet version=\"1.0\"/>\r\n\x01binary\xFF";

// Gives each test its own stylesheet server and an app_path under the test's root, then looks at
// the outcome from three sides: the registry values, the files in the folder and the requests the
// server received.
class XslSet : public PageWorld {
 protected:
  std::unique_ptr<FakeSharedServer> server;
  std::string base;  // "http://127.0.0.2:<port>"
  std::string folder;
  char errbuf[XSL_ERRBUF_SIZE] = "";

  void SetUp() override {
    PageWorld::SetUp();
    // app_path is the program folder below the installation root.
    setText("SOFTWARE\\TQV", "app_path", root + "/bin");
    std::filesystem::create_directories(root + "/bin");
    server = std::make_unique<FakeSharedServer>(fixtures(), FakeSharedServer::NORMAL, 200);
    base = std::string("http://") + server->address() + ":" + std::to_string(server->port());
    server->serveBytes("/sheets/list.xsl", kSheet);
    // Only the path is set; the folder is not created here, so a successful registration has to
    // make it.
    folder = root + "/bin/sample/xsl";
  }
  // Clears the buffer first, so a message found afterwards comes from this call and not from an
  // earlier one.
  int set(const std::string& query) {
    errbuf[0] = '\0';
    return handleXslSet(errbuf, query.c_str(), services);
  }
  // Joins the value names under the key, each followed by a semicolon; no values gives an empty
  // string. The registered URL is the value's name, not its data.
  std::string registered() {
    std::vector<RegValue> values;
    reg_list_values(nullptr, REG_HKLM, kOpenApiKey, &values);
    std::string names;
    for (const RegValue& v : values) names += v.name + ";";
    return names;
  }
  // A folder not yet created counts as empty. The names are sorted because directory iteration has
  // no fixed order.
  std::vector<std::string> files() {
    std::vector<std::string> out;
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Reads in binary mode to compare exact bytes. A missing file gives an empty string.
  std::string contents(const std::string& name) {
    std::ifstream f(folder + "/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

TEST_F(XslSet, AURLRegistersAPrivateCopyAndASecondCallFetchesNothing) {
  const std::string url = base + "/sheets/list.xsl";
  // The trailing "&x=1" must not become part of the URL; the registered name checked next ends at
  // "list.xsl".
  ASSERT_EQ(set("xslurl=" + url + "&x=1"), 200) << errbuf;
  EXPECT_EQ(registered(), url + ";");
  EXPECT_EQ(files(), std::vector<std::string>{"list.xsl"});
  EXPECT_EQ(contents("list.xsl"), kSheet) << "the bytes as sent, nothing converted";
  struct stat st;
  ASSERT_EQ(stat((folder + "/list.xsl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Fatal on a wrong count, because the next line indexes the first request.
  ASSERT_EQ(server->requestLines().size(), 1u);
  EXPECT_EQ(server->requestLines()[0], "GET /sheets/list.xsl HTTP/1.1");
  EXPECT_EQ(set("xslurl=" + url), 200);
  EXPECT_EQ(server->requestLines().size(), 1u) << "registered and there: no fetch";
  // A copy deleted since is fetched again.
  std::filesystem::remove(folder + "/list.xsl");
  EXPECT_EQ(set("xslurl=" + url), 200);
  EXPECT_EQ(server->requestLines().size(), 2u);
  EXPECT_EQ(contents("list.xsl"), kSheet);
  EXPECT_EQ(registered(), url + ";");
}

TEST_F(XslSet, UnsoundURLsAndNamesAreRefusedWithNothingFetchedOrWritten) {
  // The names are 125 + 4 = 129 and 124 + 4 = 128 characters with the extension, one on each side
  // of the limit.
  const std::string long129 = std::string(125, 'n') + ".xsl";
  const std::string long128 = std::string(124, 'n') + ".xsl";
  server->serveBytes("/" + long128, kSheet);
  // Each row breaks one rule on the scheme, the parameter name, the file name or the length,
  // except the last, which is sound but names a sheet the server does not have. That one row
  // therefore accounts for the single request expected below.
  struct Case {
    std::string query;
    int status;
  } cases[] = {
      {"xslurl=" + base + "/a\\b.xsl", 404},
      {"xslurl=" + base + "/c:d.xsl", 404},
      {"xslurl=" + base + "/.x.xsl", 404},
      {"xslurl=" + base + "/a.xslt", 404},
      {"xslurl=" + base + "/" + long129, 404},
      {"xslurl=" + base + "/sheets/my list.xsl", 404},
      {"xslurl=" + base + "/sheets/my+list.xsl", 404},
      {"xslurl=" + base + "/sheets/\"list.xsl", 404},
      {"xslurl=ftp://127.0.0.2/list.xsl", 404},
      {"xslurl=HTTP://127.0.0.2/list.xsl", 404},
      {"xslurl=" + base + "/sheets/" + std::string(1010, 'd') + "/list.xsl", 404},
      {"myxslurl=" + base + "/sheets/list.xsl", 404},
      {"xslurlx=" + base + "/sheets/list.xsl", 404},
      {"", 404},
      {"xslurl=" + base + "/", 404},
      {"xslurl=" + base + "/missing.xsl", 404},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set(c.query), c.status) << c.query;
    // A refusal must also leave a message in the buffer.
    EXPECT_NE(errbuf[0], '\0') << c.query;
  }
  EXPECT_EQ(registered(), "");
  EXPECT_EQ(files(), std::vector<std::string>{});
  // Of all of them only the missing file was asked for.
  EXPECT_EQ(server->requestLines(), std::vector<std::string>{"GET /missing.xsl HTTP/1.1"});
  // The limits themselves pass: a name of 128 characters, a URL of 1023.
  EXPECT_EQ(set("xslurl=" + base + "/" + long128), 200) << errbuf;
  // The 10 characters taken off are the leading slash and the 9 of "/list.xsl". With a base of 22
  // characters there are 991 p's, and 22 + 1 + 991 + 9 = 1023.
  const std::string path = "/" + std::string(1023 - base.size() - 10, 'p') + "/list.xsl";
  ASSERT_EQ((base + path).size(), 1023u);
  server->serveBytes(path, kSheet);
  EXPECT_EQ(set("xslurl=" + base + path), 200) << errbuf;
  // Puts one more p into the same path, which makes it one character too long.
  EXPECT_EQ(set("xslurl=" + base + "/p" + path.substr(1)), 404) << "1024 characters";
  // An encoded URL is read as the server reads any parameter.
  EXPECT_EQ(set("xslurl=http%3A%2F%2F127.0.0.2%3A" + std::to_string(server->port()) + "%2Fsheets%2Flist.xsl"), 200);
}

TEST_F(XslSet, AnAnswerPastTheLimitAndTheRegistrationPastTheMostAreRefused) {
  // One body of exactly the limit and one a single byte over it pin down the boundary.
  server->serveBytes("/max.xsl", std::string(XSL_BODY_MAX, 'm'));
  server->serveBytes("/over.xsl", std::string(XSL_BODY_MAX + 1, 'o'));
  server->serveBytes("/big.xsl", std::string(2 * 1024 * 1024, 'b'));
  server->serveBytes("/empty.xsl", "");
  EXPECT_EQ(set("xslurl=" + base + "/max.xsl"), 200) << errbuf;
  // An empty body is refused just like an oversized one, and none of the three may leave a file
  // under its name.
  for (const char* name : {"over.xsl", "big.xsl", "empty.xsl"}) {
    EXPECT_EQ(set(std::string("xslurl=") + base + "/" + name), 404) << name;
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + name)) << name;
  }
  EXPECT_EQ(registered(), base + "/max.xsl;");
  EXPECT_EQ(files(), std::vector<std::string>{"max.xsl"});
  // 99 more registrations make the most; the next URL is refused before
  // any fetch, while a registered one still answers.
  for (int i = 0; i < XSL_REGISTRATIONS_MAX - 1; i++) {
    std::string name = "http://127.0.0.9/s" + std::to_string(i) + ".xsl";
    ASSERT_EQ(reg_set_value(nullptr, REG_HKLM, kOpenApiKey, name.c_str(), REG_SZ, "", 1), 0);
  }
  // Taken before the refused call, so an equal count afterwards proves that the server was not
  // contacted.
  const size_t asked = server->requestLines().size();
  EXPECT_EQ(set("xslurl=" + base + "/sheets/list.xsl"), 404);
  EXPECT_EQ(server->requestLines().size(), asked);
  EXPECT_FALSE(std::filesystem::exists(folder + "/list.xsl"));
  // The full table does not matter here: this URL is already registered and its copy is still in
  // the folder.
  EXPECT_EQ(set("xslurl=" + base + "/max.xsl"), 200);
}

TEST_F(XslSet, RegistrationsAtOnceLeaveOneWholeCopyAndOneValue) {
  const std::string url = base + "/sheets/list.xsl";
  // All bytes are alike, so the final comparison catches a copy that is too short or too long.
  std::string big(512 * 1024, 's');
  server->serveBytes("/sheets/list.xsl", big);
  std::vector<std::thread> threads;
  // Sized before the threads start; each thread writes only its own element, so no lock is needed.
  std::vector<int> statuses(16, 0);
  for (int i = 0; i < 16; i++)
    threads.emplace_back([&, i] {
      // Each thread has its own message buffer. The set() helper would have them all write to the
      // fixture's single one.
      char e[XSL_ERRBUF_SIZE];
      statuses[i] = handleXslSet(e, ("xslurl=" + url).c_str(), services);
    });
  for (std::thread& t : threads) t.join();
  for (int s : statuses) EXPECT_EQ(s, 200);
  EXPECT_EQ(registered(), url + ";");
  EXPECT_EQ(files(), std::vector<std::string>{"list.xsl"}) << "no temporary file left";
  EXPECT_EQ(contents("list.xsl"), big);
}

TEST_F(XslSet, AFolderThatIsALinkIsNotWrittenThrough) {
  std::filesystem::create_directories(root + "/bin/sample");
  // The link's target is a real folder, so a handler that followed the link would have somewhere
  // to write and the stray copy would be seen.
  std::filesystem::create_directories(root + "/elsewhere");
  std::filesystem::create_directory_symlink(root + "/elsewhere", folder);
  EXPECT_EQ(set("xslurl=" + base + "/sheets/list.xsl"), 404);
  EXPECT_FALSE(std::filesystem::exists(root + "/elsewhere/list.xsl"));
  EXPECT_EQ(registered(), "");
}

}  // namespace
