// TQV-U against the fake update server: a signed update fetched, checked,
// handed to updapply and installed; every refused update leaves the
// installation and its version byte for byte and starts TQV as "no
// update"; no server set makes no request.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ipc/ipc-instance.h"
#include "platform/ipc/ipc-records.h"
#include "tests/fake-update-server/fake-update-server.h"
#include "tests/hosts/stopped_product.h"
#include "tests/platform/silent_window.h"
#include "tests/update/tqvu_fixture.h"
#include "tests/update/update_fixture.h"
#include "update/up-manifest.h"
#include "update/up-sign.h"

namespace {

using namespace upfx;

// Runs TQV-U as a program and judges it from outside: by its exit status, the stub launcher's
// record, the installed tree with its version, and the requests the fake server saw. The server's
// address reaches the program through the registry value update_url, so a test sets that and the
// server's answers before it calls run(). Where an earlier run has started the launcher, started_
// is removed first, or the old record would pass for a new one. The table of refusals shares one
// installation, which works because each row has to leave it as it was.
const char kNewVersion[] = "2.1.0";

class TqvU : public TqvURun {};

TEST_F(TqvU, ASignedUpdateIsFetchedCheckedAndInstalled) {
  FakeUpdateServer server(makeUpdateTree(standardFiles(), kNewVersion), kNewVersion);
  setText("SOFTWARE\\TQV", "update_url", server.url());
  auto before = installed();
  // What an earlier run, or anyone, left in staging is not installed.
  writeFile(root_ + "update/staging/bin/planted", "planted\n", 0600);
  // This plant has the name of a file the update brings, so the old content could survive if
  // staging were reused instead of emptied.
  writeFile(root_ + "update/staging/bin/a", "planted a\n", 0600);
  // openUpdateFolder refuses a folder open to others, and writeFile may have made this one with a
  // wider mode.
  chmod((root_ + "update").c_str(), 0700);
  EXPECT_EQ(run({"-1"}), 0) << output();
  EXPECT_EQ(startedLines(), "TQV -1\n") << output();
  // TQV-U hands the installing to updapply, a process of its own, so the tree is read only once
  // that has ended.
  EXPECT_TRUE(applierEnded());
  auto after = before;
  // An entry is the mode in decimal, a space and the content: 493 is 0755, 420 is 0644. Since
  // after starts as a copy of before, an extra file such as bin/planted would also fail the
  // comparison.
  after["bin/a"] = "493 new program a\n";
  after["data/b"] = "420 new data b\n";
  after["html/c.html"] = "420 <p>new c</p>\n";
  after["(version)"] = kNewVersion;
  EXPECT_EQ(installed(), after) << output();
  EXPECT_FALSE(fs::exists(root_ + "update/staging"));
  EXPECT_FALSE(fs::exists(root_ + "update/backup"));
  EXPECT_FALSE(fs::exists(root_ + "update/journal"));
  std::vector<std::string> scripts;
  // Each request is cut down to its script, Command and FILE, with empty ones left out, so a
  // request to Update2.cgi with Command FILE and FILE data\b reads "Update2.cgi FILE data\b".
  for (const std::string& r : server.requests()) {
    std::string script = r.substr(0, r.find('?'));
    std::string command = FakeUpdateServer::parameter(r, "Command");
    std::string file = FakeUpdateServer::parameter(r, "FILE");
    scripts.push_back(script + (command.empty() ? "" : " " + command) + (file.empty() ? "" : " " + file));
  }
  // The order is part of the check: the manifest and its signature come before the files they
  // vouch for, and Update3.cgi, the report of success, comes last.
  EXPECT_EQ(scripts, (std::vector<std::string>{"Update.cgi", "Update2.cgi LIST", "Update2.cgi FILE update.manifest",
                                               "Update2.cgi FILE update.sig", "Update2.cgi FILE bin\\a",
                                               "Update2.cgi FILE data\\b", "Update2.cgi FILE html\\c.html",
                                               "Update3.cgi"}));
  std::string report = server.requests().back();
  EXPECT_EQ(FakeUpdateServer::parameter(report, "PreVersion"), "1.0.5");
  EXPECT_EQ(FakeUpdateServer::parameter(report, "CurVersion"), kNewVersion);
  EXPECT_NE(FakeUpdateServer::parameter(report, "UpdateTime"), "");
  EXPECT_EQ(FakeUpdateServer::parameter(report, "UpdateSize"), "38");  // 14 + 11 + 13 bytes

  // The next run gets "NOP" and only starts TQV.
  fs::remove(started_);
  server.checkAnswer("NOP\r\n");
  size_t asked = server.requests().size();
  EXPECT_EQ(run(), 0) << output();
  EXPECT_EQ(startedLines(), "TQV \n");
  // One request more means that NOP ended the run at the version check, before a list was asked
  // for.
  EXPECT_EQ(server.requests().size(), asked + 1);
  EXPECT_EQ(installed(), after);
}

// A window titled title in the runtime folder of the programs the test
// starts, that a connect finds and nothing answers.
int listenAsWindow(const std::string& runtime, const char* title) {
  fs::create_directories(runtime + "/tqv");
  chmod((runtime + "/tqv").c_str(), 0700);
  // The caller owns the returned descriptor and closes it when the window is to be gone.
  return listenAsSilentWindow(runtime + "/tqv/" + title + ".sock");
}

TEST_F(TqvU, ALogOnStartLeavesARunningLauncherAndAStartByHandStartsItAnyway) {
  FakeUpdateServer server(makeUpdateTree(standardFiles(), kNewVersion), kNewVersion);
  server.checkAnswer("NOP\r\n");
  setText("SOFTWARE\\TQV", "update_url", server.url());
  int window = listenAsWindow(scratch_, "TQV");
  EXPECT_EQ(run({"-1"}), 0) << output();
  // A start that must not happen cannot be waited for, so a late launcher gets half a second to
  // show itself.
  usleep(500000);
  EXPECT_FALSE(fs::exists(started_)) << readFile(started_);
  EXPECT_EQ(run(), 0) << output();
  EXPECT_EQ(startedLines(), "TQV \n");
  close(window);
  // Both runs asked the server once, so the open window holds back the start of the launcher but
  // not the version check.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(TqvU, ASecondCopyARunningApplierAnotherUsersLogOnOrNoProgramFolderStartsNothing) {
  FakeUpdateServer server(makeUpdateTree(standardFiles(), kNewVersion), kNewVersion);
  setText("SOFTWARE\\TQV", "update_url", server.url());
  RuntimeScope runtime;
  // The locks lie in the runtime folder, so the program has to be given the same one as this test,
  // or it would not see the instance held here.
  runtime_ = runtime.base;
  struct Row {
    const char* what;
    const char* held;  // the instance the test holds
    const char* user;  // the installing user, when not the test's
    std::vector<std::string> args;
    int status;
    const char* appPath = nullptr;  // app_path, when not the installation's
  } rows[] = {
      {"another TQV-U runs", kUpdaterMutex, nullptr, {}, 1},
      {"updapply runs", "updapply", nullptr, {}, 1},
      {"a log-on start of another user", nullptr, "someone-else", {"-1"}, 0},
      // No installation root can be found from it (the designs went on with
      // a single backslash).
      {"an empty app_path", nullptr, nullptr, {}, 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    char err[256] = "";
    int lock = row.held != nullptr ? ipcTakeInstance(err, sizeof err, row.held) : -1;
    if (row.held != nullptr) {
      ASSERT_GE(lock, 0) << err;
    }
    std::string user = getText("SOFTWARE\\TQV", "install_user");
    if (row.user != nullptr) setText("SOFTWARE\\TQV", "install_user", row.user);
    if (row.appPath != nullptr) setText("SOFTWARE\\TQV", "app_path", row.appPath);
    EXPECT_EQ(run(row.args), row.status) << output();
    // The instance is released before the next row; a lock left held would make that row pass or
    // fail for this row's reason.
    if (lock >= 0) close(lock);
    setText("SOFTWARE\\TQV", "install_user", user);
    setText("SOFTWARE\\TQV", "app_path", root_ + "bin");
    // The programs start the launcher before they end; give a late one time.
    usleep(300000);
    EXPECT_FALSE(fs::exists(started_));
  }
  // update_url named a working server all along, so these starts end before the first request and
  // not for want of a server.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(TqvU, WithoutAnUpdateServerNothingIsAskedAndTqvStarts) {
  FakeUpdateServer server(makeUpdateTree(standardFiles(), kNewVersion), kNewVersion);
  auto before = installed();
  for (const char* value : {"", "ftp://127.0.0.1/", "http://127.0.0.1:1/path"}) {
    SCOPED_TRACE(value);
    fs::remove(started_);
    setText("SOFTWARE\\TQV", "update_url", value);
    EXPECT_EQ(run(), 0) << output();
    EXPECT_EQ(startedLines(), "TQV \n");
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(installed(), before);
}

// A manifest signed by the test's key as the publisher would, but with
// the given file lines (names the publisher's tool refuses to write).
std::string signedTreeWithNames(const std::string& tree, const std::vector<std::string>& paths,
                                const std::string& secret) {
  // The manifest is built and signed here directly, without signTree. Only the manifest and its
  // signature are written, not the files it lists.
  UpdateManifest m;
  m.product = "TQV";
  m.version = kNewVersion;
  for (const std::string& p : paths) {
    std::string bytes = "x\n";
    Sha256 d;
    d.add(bytes.data(), bytes.size());
    // Size and digest are right for the two bytes "x\n" and the signature is made with the test's
    // key, so the name is what is left to refuse.
    m.files.push_back({0644, (int64_t)bytes.size(), d.hex(), p});
  }
  std::string text = formatManifest(m);
  UpdateSecretKey key;
  std::string why;
  EXPECT_TRUE(readSecretKeyFile(secret, &key, &why)) << why;
  writeFile(tree + "/update.manifest", text);
  writeFile(tree + "/update.sig", signManifest(text, key));
  return tree;
}

TEST_F(TqvU, ARefusedUpdateChangesNothingAndEndsAsNoUpdate) {
  // tree builds what is served, then change alters the running server's answers; a row can so be
  // wrong in the signed files or only in what the server says.
  struct Row {
    const char* what;
    // Prepares the server's tree and its changes; returns the tree.
    std::function<std::string()> tree;
    std::function<void(FakeUpdateServer&, const std::string& tree)> change;
    std::string listVersion = kNewVersion;
    const char* neverAsked = nullptr;  // a listed name never requested
    int speed = kTqvUClockSpeed;
    // What the server saw, besides the refusal.
    std::function<void(FakeUpdateServer&)> saw = [](FakeUpdateServer&) {};
  } rows[] = {
      {"a changed byte", [&] { return makeUpdateTree(standardFiles(), kNewVersion); },
       [](FakeUpdateServer& s, const std::string&) { s.serveInstead("data\\b", "new data c\n"); }},
      {"another key's signature",
       [&] {
         std::string t = makeUpdateTree(standardFiles(), kNewVersion);
         // The files stay as they are; only the manifest and signature are replaced by ones made
         // with a key the installation does not hold.
         fs::remove(t + "/update.manifest");
         fs::remove(t + "/update.sig");
         std::string why;
         EXPECT_TRUE(signTree(t, otherSecretKey(), "TQV", kNewVersion, &why)) << why;
         return t;
       },
       [](FakeUpdateServer&, const std::string&) {}},
      {"a manifest edited after signing", [&] { return makeUpdateTree(standardFiles(), kNewVersion); },
       [](FakeUpdateServer& s, const std::string& tree) {
         // One digit of a digest changed, the length kept.
         std::string m = readFile(tree + "/update.manifest");
         size_t at = m.find("file ") + 20;
         // The digit becomes 0, or 1 if it was 0, so it always changes and stays a hex digit. The
         // text keeps its form, but the signature no longer fits it.
         m[at] = m[at] == '0' ? '1' : '0';
         s.serveInstead("update.manifest", m);
       }},
      {"a listed file the manifest lacks", [&] { return makeUpdateTree(standardFiles(), kNewVersion); },
       [](FakeUpdateServer& s, const std::string&) { s.listAlso("bin\\extra", "planted\n"); }, kNewVersion, "bin\\extra"},
      {"a manifest file the list lacks", [&] { return makeUpdateTree(standardFiles(), kNewVersion); },
       [](FakeUpdateServer& s, const std::string&) { s.unlist("data\\b"); }},
      {"a body shorter than listed", [&] { return makeUpdateTree(standardFiles(), kNewVersion); },
       [](FakeUpdateServer& s, const std::string&) { s.serveInstead("bin\\a", "short\n"); }},
      {"a body longer than listed", [&] { return makeUpdateTree(standardFiles(), kNewVersion); },
       [](FakeUpdateServer& s, const std::string&) { s.serveInstead("bin\\a", "new program a, and then some\n"); }},
      {"an older version", [&] { return makeUpdateTree(standardFiles(), "1.0.4"); }, [](FakeUpdateServer&, const std::string&) {},
       "1.0.4"},
      {"the same version", [&] { return makeUpdateTree(standardFiles(), "1.0.5"); }, [](FakeUpdateServer&, const std::string&) {},
       "1.0.5"},
      {"a version that is no number", [&] { return makeUpdateTree(standardFiles(), "2.x"); },
       [](FakeUpdateServer&, const std::string&) {}, "2.x"},
      {"another product", [&] { return makeUpdateTree(standardFiles(), kNewVersion, "XYZ"); },
       [](FakeUpdateServer&, const std::string&) {}},
      {"no manifest listed", [&] { return makeUpdateTree(standardFiles(), kNewVersion); },
       [](FakeUpdateServer& s, const std::string&) { s.unlist("update.manifest"); }},
      {"a path out of the installation",
       [&] { return signedTreeWithNames(scratch_ + "/named1", {"bin/../../x"}, secret_); },
       [](FakeUpdateServer&, const std::string&) {}},
      {"a first folder no update may write",
       [&] { return signedTreeWithNames(scratch_ + "/named2", {"x/y"}, secret_); },
       [](FakeUpdateServer&, const std::string&) {}},
      {"a path through the installed link",
       [&] { return signedTreeWithNames(scratch_ + "/named3", {"bin/html/x"}, secret_); },
       [](FakeUpdateServer&, const std::string&) {}},
      {"a path up through a backslash",
       [&] { return signedTreeWithNames(scratch_ + "/named4", {"..\\x"}, secret_); },
       [](FakeUpdateServer&, const std::string&) {}},
      {"a path from the top through backslashes",
       [&] { return signedTreeWithNames(scratch_ + "/named5", {"\\etc\\x"}, secret_); },
       [](FakeUpdateServer&, const std::string&) {}},
      {"a hidden name", [&] { return signedTreeWithNames(scratch_ + "/named6", {"bin/.hidden"}, secret_); },
       [](FakeUpdateServer&, const std::string&) {}},
      {"a control byte", [&] { return signedTreeWithNames(scratch_ + "/named7", {"bin/a\x01"}, secret_); },
       [](FakeUpdateServer&, const std::string&) {}},
      {"a name of 300 bytes",
       [&] {
         std::string part(59, 'x'), name = "data";
         // 4 bytes for "data" and 5 times 60 make 304 bytes, while each added part has only 59, so
         // it is the whole path that is too long.
         for (int i = 0; i < 5; i++) name += "/" + part;
         return signedTreeWithNames(scratch_ + "/named8", {name}, secret_);
       },
       [](FakeUpdateServer&, const std::string&) {}},
      {"a size the list gives otherwise", [&] { return makeUpdateTree(standardFiles(), kNewVersion); },
       [](FakeUpdateServer& s, const std::string&) { s.listSize("data\\b", 12); }},
      // A byte every 10 s never lets a wait of 20 s run out; only the run's
      // 30 minutes end it (18 real seconds at this speed), while the server
      // still has bytes to send.
      {"a file that trickles",
       [&] {
         auto files = standardFiles();
         // At 100 ms of real time a byte, 1000 bytes take 100 s, which at clock speed 100 count as
         // 10000 s or about 167 minutes. The limit of 30 minutes so falls long before the file
         // could end.
         files["data/big"] = std::string(1000, 'b');
         return makeUpdateTree(files, kNewVersion);
       },
       [](FakeUpdateServer& s, const std::string&) { s.trickle("data\\big", 10000 / 100); }, kNewVersion, nullptr,
       100, [](FakeUpdateServer& s) { EXPECT_EQ(s.trickleEnd(), "client left"); }},
      {"NOP without its line end, then an HTML page", [&] { return makeUpdateTree(standardFiles(), kNewVersion); },
       [](FakeUpdateServer& s, const std::string&) {
         s.checkAnswer("NOP");
         // The list answer is an HTML page, so a run that does not take the bare NOP as final
         // still finds nothing to install.
         s.listWith("<html><body>Not here</body></html>");
       }},
  };
  // A product that runs meanwhile: a refusal never stops it.
  StoppedProduct product(root_ + "bin");
  // TQV-U is given the product's runtime folder, so it could find and stop TQV-S if a refusal got
  // that far.
  runtime_ = product.rt.base;
  pid_t web = product.start("TQV-S", false);
  auto registry = [&] { return treeState(root_ + "registry"); };
  auto before = installed();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove(started_);
    std::string tree = row.tree();
    FakeUpdateServer server(tree, row.listVersion);
    row.change(server, tree);
    setText("SOFTWARE\\TQV", "update_url", server.url());
    // Taken after update_url is set, since that write by the test changes the registry too.
    auto registryBefore = registry();
    EXPECT_EQ(run({}, row.speed), 0) << output();
    EXPECT_EQ(startedLines(), "TQV \n") << output();
    EXPECT_EQ(installed(), before) << output();
    EXPECT_EQ(registry(), registryBefore);
    EXPECT_EQ(product.endedBy(web), 0);
    EXPECT_FALSE(fs::exists(root_ + "update/staging"));
    row.saw(server);
    for (const std::string& r : server.requests()) {
      // Update3.cgi reports an installed update, so a refused one must not send it.
      EXPECT_EQ(r.find("Update3.cgi"), std::string::npos);
      if (row.neverAsked != nullptr) {
        EXPECT_NE(FakeUpdateServer::parameter(r, "FILE"), row.neverAsked);
      }
    }
  }
}

TEST_F(TqvU, AStagingLinkIsRemovedNeverFollowed) {
  FakeUpdateServer server(makeUpdateTree(standardFiles(), kNewVersion), kNewVersion);
  server.serveInstead("bin\\a", "short\n");  // refused, so staging is looked at and left
  setText("SOFTWARE\\TQV", "update_url", server.url());
  fs::create_directories(scratch_ + "/planted");
  // If staging were emptied through the link, this file would be deleted.
  writeFile(scratch_ + "/planted/canary", "stays\n");
  fs::create_directories(root_ + "update");
  // Without mode 0700 the update folder itself would be refused and the run would not get as far
  // as the link.
  fs::permissions(root_ + "update", fs::perms::owner_all);
  fs::create_symlink(scratch_ + "/planted", root_ + "update/staging");
  EXPECT_EQ(run(), 0) << output();
  EXPECT_EQ(readFile(scratch_ + "/planted/canary"), "stays\n");
  EXPECT_EQ(fs::directory_iterator(scratch_ + "/planted")->path().filename(), "canary");
  EXPECT_FALSE(fs::is_symlink(root_ + "update/staging"));
}

TEST_F(TqvU, AClosedPortIsNoUpdate) {
  // The server's address leads to a port nobody listens on; the failed connection ends like NOP,
  // with status 0 and the launcher started.
  FakeUpdateServer server(makeUpdateTree(standardFiles(), kNewVersion), kNewVersion, 100, 60000,
                          FakeUpdateServer::CLOSED_PORT);
  setText("SOFTWARE\\TQV", "update_url", server.url());
  auto before = installed();
  EXPECT_EQ(run(), 0) << output();
  EXPECT_EQ(startedLines(), "TQV \n");
  EXPECT_EQ(installed(), before);
}

}  // namespace
