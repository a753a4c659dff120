// The options page and its save: what each stored setting shows as, the
// save's writes over a fake connection (our own page's post), the lock
// password's rule, the autostart entry, the schedule's two forms, and
// cross-site saves that must change nothing.
#include <sys/stat.h>

#include "tests/pages/page-fixture.h"
#include "webserver/pages/local-action-page.h"
#include "webserver/pages/option-page.h"
#include "webserver/pages/page-registry.h"

namespace {

using namespace pagetest;

constexpr char kIndex[] = "SOFTWARE\\TQV\\Config\\Index";
constexpr char kView[] = "SOFTWARE\\TQV\\Config\\View";
constexpr char kLock[] = "SOFTWARE\\TQV\\Config\\Lock";
constexpr char kEtc[] = "SOFTWARE\\TQV\\Config\\Etc";

// Plain values, which the test template passes through encodeHtml. The names in kHtml hold markup
// built by the page and are printed as they are, so their escaping is the page's own work.
const std::vector<std::string> kShown = {
    "use_file_index", "use_mail_index", "use_oo_index", "use_idle", "use_force",
    "view_file_detail", "view_file_simple", "view_file_title", "view_image_large",
    "view_image_small", "view_multimedia_detail", "sel_lock_time", "server_port",
    "search_menu_order", "ext_menu_order", "lock_passwd", "boot_start", "use_auto_lock", "page_token"};
const std::vector<std::string> kHtml = {"folder_to_index", "search_menu", "ext_menu", "schedule_list",
                                        "ext_to_skip"};

class Options : public PageWorld {
 protected:
  std::string config;
  void SetUp() override {
    PageWorld::SetUp();
    config = root + "/config";
    // Moves the configuration folder under the test's root, so that the autostart entry of a save
    // is not written to the real user's folder.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::string t = "options:";
    // Each value is framed by {name} and {/name}, which lets value() cut it out of the page
    // whatever it holds, markup included.
    for (const std::string& n : kShown) t += "{" + n + "}<%= encodeHtml(@" + n + ") %>{/" + n + "}";
    for (const std::string& n : kHtml) t += "{" + n + "}<%= @" + n + " %>{/" + n + "}";
    writeFile("html/option.html", t);
    writeDumpTemplates({}, {"error_message"}, {});
  }
  void TearDown() override {
    // The environment belongs to the process and would outlive the fixture, pointing later tests
    // at this one's folder.
    unsetenv("XDG_CONFIG_HOME");
    PageWorld::TearDown();
  }
  std::string show() {
    FakeConnection c;
    c.params["cgi_mode"] = "7";
    EXPECT_EQ(handleRunRequest(c, services), 200);
    EXPECT_TRUE(c.noCache);
    return c.body;
  }
  static std::string value(const std::string& page, const std::string& name) {
    size_t at = page.find("{" + name + "}");
    if (at == std::string::npos) return "<none>";
    at += name.size() + 2;
    return page.substr(at, page.find("{/" + name + "}", at) - at);
  }
  static std::string cell(const std::string& page, const std::string& name) {
    return value(page, name);
  }
  // The fields the options page posts for a save, overridden by `more`.
  int save(std::map<std::string, std::string> more, FakeConnection* out = nullptr,
           bool own = true) {
    FakeConnection c;
    c.params = {{"cgi_mode", "8"},      {"ajax_mode", "0"},     {"use_flag", "0"},
                {"use_file_index", "1"}, {"use_doc_index", "1"}, {"use_img_index", "0"},
                {"use_music_index", "1"}, {"use_video_index", "1"}, {"use_etc_index", "1"},
                {"use_file_mail_index", "1"}, {"use_chat_index", "0"},
                {"use_history_index", "1"}, {"use_mail_index", "1"}, {"use_oo_index", "0"},
                {"use_oe_index", "0"},   {"folder_to_index", "/home/kim/문서;/srv/a;"},
                {"folder_to_skip", ""},  {"ext_to_skip", "tmp;"}, {"skip_url", ""},
                {"index_type", "0"},     {"schedule_list", "매일 오전 9시 30분;"},
                {"boot_start", "1"},     {"search_menu_order", "1;2;4;"},
                {"ext_menu_order", "3;"}, {"view_file", "1"}, {"view_image", "2"},
                {"view_multimedia", "0"}, {"lock_passwd", ""}, {"auto_lock", "1"},
                {"lock_time", "0"},      {"using_schedule", "1"}};
    // The overrides replace single fields of the full form, so a test names just what it changes.
    // They go in before the post is marked as our own.
    for (auto& [k, v] : more) c.params[k] = v;
    if (own) c.ownFormPost();
    int r = handleRunRequest(c, services);
    // The whole connection is copied out, for tests that need the error text in the body.
    if (out) *out = c;
    return r;
  }
  std::string autostart() const { return root + "/config/autostart/tqv.desktop"; }
  bool exists(const std::string& p) const {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
  }
};

TEST_F(Options, NothingStoredShowsTheDefaults) {
  std::string p = show();
  // Stops here with the page's text if an error page came instead, as the checks below would then
  // only repeat that.
  ASSERT_EQ(p.rfind("options:", 0), 0u) << p;
  // A checkbox or radio that is off shows as an empty text, one that is on as "checked". With
  // nothing stored use_force is on and use_idle off, the reverse of what a stored I20 of 1 gives.
  for (const char* n : {"use_file_index", "use_mail_index", "use_oo_index", "use_idle",
                        "view_file_simple", "view_file_title", "view_image_small",
                        "server_port", "lock_passwd", "boot_start"})
    EXPECT_EQ(value(p, n), "") << n;
  for (const char* n : {"use_force", "view_file_detail", "view_image_large",
                        "view_multimedia_detail"})
    EXPECT_EQ(value(p, n), "checked") << n;
  EXPECT_EQ(value(p, "sel_lock_time"), "30");
  EXPECT_EQ(value(p, "page_token"), pageToken());
  for (const char* n : {"folder_to_index", "schedule_list", "ext_to_skip"}) EXPECT_EQ(cell(p, n), "") << n;
  // The menu as the pages show it: the tabs' order, which a save sends
  // back; the extra menu names no category until one is stored.
  EXPECT_EQ(value(p, "search_menu_order"), "1;2;3;4;5;6;7;8;");
  std::string menu = cell(p, "search_menu");
  size_t last = 0;
  for (const char* c : {"1", "2", "3", "4", "5", "6", "7", "8"}) {
    size_t at = menu.find("<option value=" + std::string(c) + ">");
    EXPECT_NE(at, std::string::npos) << c << menu;
    // Positions that do not fall prove the order of the options, not just their presence.
    EXPECT_GE(at, last) << c << menu;
    last = at;
  }
  EXPECT_EQ(value(p, "ext_menu_order"), "");
  EXPECT_EQ(cell(p, "ext_menu"), "");
  // A stored extension menu is shown as stored.
  setText(kView, "V5", "7;3;");
  EXPECT_EQ(value(show(), "ext_menu_order"), "7;3;");
}

TEST_F(Options, StoredSettingsShowAsTheFormExpects) {
  setInt(kIndex, "I1", 2);  // only 1 means on
  setInt(kIndex, "I2", 1);
  // The text :ALL is what turns use_oo_index on, while I2 alone is the switch for mail as a whole.
  setText(kIndex, "I14", ":ALL");
  setInt(kIndex, "I20", 1);
  setInt(kView, "V1", 3);
  setInt(kView, "V2", 2);
  // 0 and 9 have no entry in the menu, so the list shows only 3. The order field still carries the
  // text as stored.
  setText(kView, "V4", "0;9;3;");
  setInt(kLock, "L4", 10);
  setInt("SOFTWARE\\TQV\\Config\\SS", "F2", 7000);
  // The empty entry between the two semicolons is skipped and takes no number: the folder after it
  // has value 1, not 2. The markup in that name must come out as text.
  setText(kIndex, "I5", "/home/kim/문서;;/x/<script>alert(1)</script>&';");
  // With its option tags this entry would need 16 + 1010 + 10 = 1036 characters, while the cell is
  // held to 1023 below.
  setText(kIndex, "I7", std::string(1010, 'e') + ";");
  // Twelve characters: one whole entry, and a weekly one with the day 7.
  setText(kIndex, "I18", "1710315;0000");
  std::string p = show();
  EXPECT_EQ(value(p, "use_file_index"), "");
  EXPECT_EQ(value(p, "use_mail_index"), "checked");
  EXPECT_EQ(value(p, "use_oo_index"), "checked");
  EXPECT_EQ(value(p, "use_idle"), "checked");
  EXPECT_EQ(value(p, "use_force"), "");
  EXPECT_EQ(value(p, "view_file_detail"), "checked");
  EXPECT_EQ(value(p, "view_image_small"), "checked");
  EXPECT_EQ(value(p, "view_image_large"), "");
  EXPECT_EQ(value(p, "search_menu_order"), "0;9;3;");
  EXPECT_EQ(value(p, "sel_lock_time"), "10");
  EXPECT_EQ(value(p, "server_port"), "7000");
  EXPECT_EQ(cell(p, "search_menu"), "<option value=3>" + cp("방문한 웹") + "</option>\n");
  // The folder's UTF-8 name shown in the page code page, the markup as text.
  EXPECT_EQ(cell(p, "folder_to_index"),
            "<option value=0>/home/kim/" + cp("문서") + "</option>\n"
            "<option value=1>/x/&lt;script&gt;alert(1)&lt;/script&gt;&amp;&#39;</option>\n");
  // 1710315 reads as weekly, day 7, afternoon, 03, 15. Day 7 has no name, so the word for it stays
  // empty. The trailing 0000 is too short for an entry and is dropped.
  EXPECT_EQ(cell(p, "schedule_list"),
            "<option value=0>" + cp("매주 요일 오후 03시 15분") + "</option>\n");
  std::string ext = cell(p, "ext_to_skip");
  EXPECT_EQ(ext.size(), 1023u);
  EXPECT_EQ(ext.rfind("<option value=0>eee", 0), 0u);
}

TEST_F(Options, AStoredPasswordShowsOnlyThePlaceholder) {
  std::string hash;
  ASSERT_EQ(MakeLockHash("s3cret", &hash), 0);
  // The last argument is true wherever L2 is written or read in these tests. Both sides have to
  // agree on it.
  setText(kLock, "L2", hash, true);
  std::string p = show();
  EXPECT_EQ(value(p, "lock_passwd"), kKeepStoredPassword);
  EXPECT_EQ(p.find("s3cret"), std::string::npos);
  EXPECT_EQ(p.find("argon2"), std::string::npos);
  // Looks for the last twelve characters of the hash as well, so that a page showing only a part
  // of it is caught.
  EXPECT_EQ(p.find(hash.substr(hash.size() - 12)), std::string::npos);
}

// A stored entry is seven digits: 1 for weekly or 0 for daily, the weekday from Sunday as 0, 1 for
// afternoon, two for the hour and two for the minute. Wednesday 11:05 in the evening is thus
// 1311105. The shown form may leave out leading zeros, the stored one may not: 9 becomes 09.
TEST_F(Options, ScheduleListsInBothForms) {
  struct Case {
    const char* shown;
    const char* stored;
  } cases[] = {
      {"매일 오전 9시 30분;", "0000930;"},
      {"매주 수요일 오후 11시 5분;", "1311105;"},
      {"매일 오전 09시 30분;매주 수요일 오후 03시 15분;", "0000930;1310315;"},
      {"매주 아무요일 오전 12시 00분;", "1001200;"},  // an unknown day reads as Sunday
      {"", ""},
      {"매일 오전;매일;매주 월요일 오후 x시 10분;;", ""},  // incomplete entries are not stored
  };
  for (const Case& k : cases) {
    EXPECT_EQ(encodeScheduleList(cp(k.shown)), k.stored) << k.shown;
  }
  // What the page shows is what the save stores again.
  EXPECT_EQ(encodeScheduleList(decodeScheduleList("0000930;1310315;")), "0000930;1310315;");
  EXPECT_EQ(decodeScheduleList("0000930;1310315;"),
            cp("매일 오전 09시 30분;매주 수요일 오후 03시 15분;"));
  EXPECT_EQ(weekdayName(3), cp("수"));
  // One past Saturday, which is 6: the name is empty.
  EXPECT_EQ(weekdayName(7), "");
  // Five names give three numbers, since a name that has no category number is left out and does
  // not break the list.
  EXPECT_EQ(encodeMenuOrder(cp("문서\n전체검색\n이미지\n기타 파일\n없음")), "1;4;8;");
  EXPECT_EQ(encodeMenuOrder(""), "");
}

TEST_F(Options, SaveWritesEverySettingAndTellsTheLauncher) {
  // The product's layout: app_path names the programs' folder.
  setText("SOFTWARE\\TQV", "app_path", root + "/bin");
  ASSERT_EQ(save({}), 200);
  int32_t v = 0;
  auto num = [&](const char* key, const char* name) {
    // Reset before each read, so that a value that cannot be read shows as -99 and not as the
    // result of the read before.
    v = -99;
    uint32_t type = 0, size = sizeof v;
    GetRegValue(key, name, &type, &v, &size, 0);
    return v;
  };
  // From here on the form's fields are matched with where they are stored. Some are not copied but
  // derived: I2 from the two mail programs, I20 from index_type, L3 from the password.
  EXPECT_EQ(num(kIndex, "I1"), 1);
  EXPECT_EQ(num(kIndex, "I33"), 0);
  EXPECT_EQ(num(kIndex, "I2"), 0);  // both mail programs off
  EXPECT_EQ(getText(kIndex, "I14"), "");
  EXPECT_EQ(getText(kIndex, "I15"), "");
  EXPECT_EQ(num(kIndex, "I20"), 1);  // index_type 0: while idle
  EXPECT_EQ(getText(kIndex, "I18"), "0000930;");
  EXPECT_EQ(getText(kIndex, "I5"), "/home/kim/문서;/srv/a;");  // the file system's bytes
  EXPECT_EQ(getText(kView, "V4"), "1;2;4;");
  EXPECT_EQ(num(kView, "V1"), 1);
  EXPECT_EQ(num(kView, "V2"), 2);
  EXPECT_EQ(num(kLock, "L4"), 30);  // lock_time 0
  EXPECT_EQ(num(kLock, "L3"), 0);   // no password: no automatic lock
  EXPECT_EQ(num(kIndex, "I19"), 1);
  EXPECT_EQ(num(kEtc, "E4"), 1);
  // One save tells the launcher exactly once, however many settings it wrote.
  EXPECT_EQ(launcher.codes, std::vector<int>{IPC_SETTINGS_CHANGED});
  std::ifstream f(autostart());
  std::stringstream entry;
  entry << f.rdbuf();
  // The program's path is built from app_path and stands in quotes, which keeps a folder with a
  // space in it one argument.
  EXPECT_NE(entry.str().find("Exec=\"" + root + "/bin/TQV-U\" -1\n"), std::string::npos)
      << entry.str();
  setText("SOFTWARE\\TQV", "app_path", root);

  ASSERT_EQ(save({{"boot_start", "0"}, {"use_oe_index", "1"}, {"index_type", "1"}}), 200);
  // Turning boot_start off removes the entry that the first save made.
  EXPECT_FALSE(exists(autostart()));
  // One of the two mail programs is enough to turn I2 on. Its own value I15 becomes :ALL.
  EXPECT_EQ(num(kIndex, "I2"), 1);
  EXPECT_EQ(getText(kIndex, "I15"), ":ALL");
  EXPECT_EQ(num(kIndex, "I20"), 0);
  EXPECT_EQ(num(kEtc, "E4"), 0);
}

TEST_F(Options, TheLockPasswordRule) {
  // The form's password arrives as UTF-8 here, while the check below passes it in the page code
  // page. Both must lead to the same hash input.
  ASSERT_EQ(save({{"lock_passwd", "새암호"}, {"auto_lock", "1"}}), 200);
  std::string stored = getText(kLock, "L2", true);
  // What is stored is an argon2id hash and not the password's text.
  ASSERT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
  // The lock prompt's form posts the page code page: that form opens it.
  EXPECT_EQ(CheckLockPassword(cp("새암호").c_str(), stored.c_str()), 1);
  int32_t l3 = 0;
  ASSERT_TRUE(readRegistryInt(kLock, "L3", &l3));
  EXPECT_EQ(l3, 1);
  // The placeholder back keeps it; auto_lock still applies.
  ASSERT_EQ(save({{"lock_passwd", kKeepStoredPassword}, {"auto_lock", "0"}}), 200);
  // The same stored text as before: the placeholder was neither hashed nor stored as a new
  // password.
  EXPECT_EQ(getText(kLock, "L2", true), stored);
  ASSERT_TRUE(readRegistryInt(kLock, "L3", &l3));
  EXPECT_EQ(l3, 0);
  // An empty field while one is stored clears it, whatever auto_lock says.
  ASSERT_EQ(save({{"lock_passwd", ""}, {"auto_lock", "1"}}), 200);
  EXPECT_EQ(getText(kLock, "L2", true), "");
  ASSERT_TRUE(readRegistryInt(kLock, "L3", &l3));
  // Without a password there is nothing to unlock with, so the automatic lock goes off although
  // the form asked for it.
  EXPECT_EQ(l3, 0);
  // The placeholder with nothing stored sets no password of that text.
  ASSERT_EQ(save({{"lock_passwd", kKeepStoredPassword}}), 200);
  EXPECT_EQ(getText(kLock, "L2", true), "");
}

TEST_F(Options, ASaveThatCannotWriteSaysSo) {
  // With a plain file at this path no folder can be made under it, so the autostart entry of the
  // default form cannot be written. The file stays for the second save, whose 200 fits with its
  // having tried no write.
  writeFile("config", "a file where the configuration folder would be");
  FakeConnection c;
  EXPECT_EQ(save({}, &c), 500);
  EXPECT_EQ(c.body.rfind("-1:", 0), 0u) << c.body;
  // A save without use_flag writes nothing and says nothing.
  EXPECT_EQ(save({{"use_flag", "-1"}, {"boot_start", "0"}}), 200);
}

TEST_F(Options, OnlyOurOwnPagesPostsSave) {
  // The folder list before the requests, to compare with afterwards. Each case posts another list
  // and asks for autostart, so a save that got through would leave a trace in the settings, in the
  // autostart folder or with the launcher.
  std::string before = getText(kIndex, "I5");
  struct Case {
    const char* what;
    bool body;
    const char* origin;
    const char* site;
    bool token;
  } cases[] = {
      {"a GET", false, nullptr, nullptr, true},
      {"another site's form", true, "http://127.0.0.3", "cross-site", false},
      {"another origin with the token", true, "http://127.0.0.3", nullptr, true},
      {"no origin, no fetch metadata", true, nullptr, nullptr, true},
      {"our origin without the token", true, "http://127.0.0.1:8642", "same-origin", false},
  };
  // Each row lacks something that our own post has. The token alone does not help a GET, a foreign
  // origin or a request without origin headers, and our origin does not help without the token.
  for (const Case& k : cases) {
    FakeConnection c;
    c.params = {{"cgi_mode", "8"}, {"ajax_mode", "0"}, {"use_flag", "0"},
                {"folder_to_index", "/evil;"}, {"boot_start", "1"}};
    c.fromBody = k.body;
    // A null pointer in the table means the header is not sent at all, which is a different case
    // from a wrong value.
    if (k.origin) c.headers["origin"] = k.origin;
    if (k.site) c.headers["sec-fetch-site"] = k.site;
    if (k.token) c.params["page_token"] = pageToken();
    EXPECT_EQ(handleRunRequest(c, services), 403) << k.what;
  }
  EXPECT_EQ(getText(kIndex, "I5"), before);
  EXPECT_FALSE(exists(autostart()));
  EXPECT_TRUE(launcher.codes.empty());
}

}  // namespace
