#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/config/ini-file.h"
#include "platform/config/registry-config.h"
#include "platform/registry/reg-store.h"
#include "tests/tqv-test-scratch.h"

namespace {

namespace fs = std::filesystem;

// An installation root with a registry and the settings file's folder.
struct InstallRoot {
  TqvScratchDir scratch;
  std::string root;
  std::vector<std::string> log;
  InstallRoot() {
    EXPECT_TRUE(scratch.make("tqv-conf", TqvScratchPlace::kSystemTmp));
    root = scratch.path();
    reg_set_root(root.c_str());
    fs::create_directories(root + "/ins");
    setText(kTqvKey, "pline", "TQV");
  }
  ~InstallRoot() { reg_set_root(nullptr); }
  void setText(const char* key, const char* name, const std::string& v) {
    ASSERT_EQ(reg_set_value(nullptr, REG_HKLM, key, name, REG_SZ, v.c_str(), (uint32_t)v.size()), 0);
  }
  void settings(const std::vector<std::string>& lines, mode_t mode = 0600) {
    std::string path = root + "/ins/TQV.data.rc";
    std::ofstream out(path, std::ios::trunc);
    out << "[SET_TQV]\n";
    for (size_t i = 0; i < lines.size(); i++) out << "ADD" << i + 1 << "=" << lines[i] << "\n";
    out.close();
    chmod(path.c_str(), mode);
  }
  int import() {
    return importInstallSettings(root, [this](const std::string& l) { log.push_back(l); });
  }
  // The value as text ("" missing), or the DWORD as a number.
  std::string value(const char* key, const char* name) {
    char buf[2048];
    uint32_t type = 0, size = sizeof buf;
    if (reg_get_value(nullptr, REG_HKLM, key, name, &type, buf, &size) != 0) return "<none>";
    if (type == REG_DWORD) {
      int32_t v;
      memcpy(&v, buf, 4);
      return "dword:" + std::to_string(v);
    }
    return std::string(buf, strnlen(buf, size));
  }
};

// The settings a fresh installation ships: the documents' text is read only
// for extensions in the document class, so plain text and web pages must
// be in it, and the media kinds in theirs; e-mail files are searched.
TEST(RegistryConfig, ShippedSettingsClassifyTheCommonKinds) {
  InstallRoot r;
  std::ifstream in(std::string(TQV_SOURCE_DIR) + "/setup/TQV.data.rc.in");
  ASSERT_TRUE(in);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t at; (at = all.find("@ROOT@")) != std::string::npos;) all.replace(at, 6, r.root);
  std::string path = r.root + "/ins/TQV.data.rc";
  std::ofstream(path) << all;
  chmod(path.c_str(), 0600);
  ASSERT_EQ(r.import(), 0);
  auto listed = [](const std::string& list, const std::string& ext) {
    return (";" + list + ";").find(";" + ext + ";") != std::string::npos;
  };
  struct Case {
    const char* code;
    std::vector<std::string> exts;
  } cases[] = {
      {"I9", {"txt", "html", "htm", "hwp", "pdf", "docx", "odt"}},
      {"I10", {"jpg", "png"}},
      {"I11", {"mp3"}},
      {"I12", {"mp4", "avi"}},
  };
  for (const Case& c : cases) {
    std::string list = r.value(kIndexKey, c.code);
    for (const std::string& e : c.exts) EXPECT_TRUE(listed(list, e)) << c.code << " lacks " << e << ": " << list;
  }
  // The mail switch on: the pages search the mail index, where the file
  // pass puts the folders' e-mail files.
  EXPECT_EQ(r.value(kIndexKey, "I2"), "dword:1");
}

TEST(RegistryConfig, NamesAndSectionsMapToCodesAndKeys) {
  char out[128];
  struct Case {
    const char* name;
    const char* code;
  } names[] = {
      {"USE_IDLE", "I20"}, {"UPLOAD_ROOT", "S2"}, {"USE_FILE_INDEX", "I1"}, {"INDEX_ON", "I61"},
      {"use_idle", "use_idle"}, {"I5", "I5"}, {"EXT_FOR_DEFINED1", "EXT_FOR_DEFINED1"},
  };
  for (const Case& c : names) {
    settingNameToCode(c.name, out);
    EXPECT_STREQ(out, c.code) << c.name;
  }
  sectionToRegistryKey("REG_CONFIG_SS", out);
  EXPECT_STREQ(out, "SOFTWARE\\TQV\\Config\\SS");
  sectionToRegistryKey("SOFTWARE\\TQV\\Other", out);
  EXPECT_STREQ(out, "SOFTWARE\\TQV\\Other");
  EXPECT_EQ(kSettingNameCount, 59u);
}

TEST(RegistryConfig, ImportWritesEachLineUntilTheListEnds) {
  InstallRoot r;
  r.settings({"REG_CONFIG_INDEX-USE_IDLE-DWORD-1", "REG_CONFIG_INDEX-I5-REG_SZ-/home/u;/srv/a-b;",
              "REG_CONFIG_INDEX-use_idle-DWORD-7", "REG_CONFIG_WEBSERVER-WEBSERVER_PORT-DWORD-  -7180x",
              "REG_CONFIG_ETC-USE_LOG-DWORD-none", "12345", "REG_ROOT-AFTER_END-DWORD-1"});
  EXPECT_EQ(r.import(), 0);
  EXPECT_EQ(r.value(kIndexKey, "I20"), "dword:1");
  EXPECT_EQ(r.value(kIndexKey, "I5"), "/home/u;/srv/a-b;");  // "-" inside VALUE stays
  EXPECT_EQ(r.value(kIndexKey, "use_idle"), "dword:7");       // the registry ignores case
  EXPECT_EQ(r.value(kWebServerKey, "W2"), "dword:-7180");
  EXPECT_EQ(r.value(kEtcKey, "E2"), "dword:0");
  EXPECT_EQ(r.value(kTqvKey, "AFTER_END"), "<none>");  // five characters end the list
}

// The edges of the list and of its fields: the list ends at the first
// missing number, a name the table lacks is the value's own name, a field
// past its limit is skipped, a line past its limit is cut.
TEST(RegistryConfig, ImportStopsAtAGapAndKeepsFieldsWithinTheirLimits) {
  InstallRoot r;
  std::string head = "REG_CONFIG_INDEX-LONG-REG_SZ-";
  std::string tooLong = std::string(kSettingFieldMax + 1, 'N'), atLimit(kSettingFieldMax, 'M');
  r.settings({"REG_CONFIG_INDEX-EXT_FOR_DEFINED1-REG_SZ-abc;def;", "REG_CONFIG_INDEX-" + tooLong + "-DWORD-1",
              "REG_CONFIG_INDEX-" + atLimit + "-DWORD-5", std::string(kSettingFieldMax + 1, 'S') + "-X-DWORD-1",
              head + std::string(kSettingLineMax, 'v'),
              "REG_CONFIG_INDEX-BADTYPE-" + std::string(kSettingTypeMax + 1, 'D') + "-1",
              "REG_CONFIG_INDEX-AFTER_STOP-DWORD-1"});
  EXPECT_EQ(r.import(), -1);  // the over-long type ends the import
  EXPECT_EQ(r.value(kIndexKey, "EXT_FOR_DEFINED1"), "abc;def;");
  EXPECT_EQ(r.value(kIndexKey, tooLong.c_str()), "<none>");
  EXPECT_EQ(r.value(kIndexKey, atLimit.c_str()), "dword:5");
  EXPECT_EQ(r.value(kIndexKey, "LONG"), std::string(kSettingLineMax - head.size(), 'v'));
  EXPECT_EQ(r.value(kIndexKey, "AFTER_STOP"), "<none>");

  InstallRoot g;
  std::string path = g.root + "/ins/TQV.data.rc";
  std::ofstream(path) << "[SET_TQV]\nADD1=REG_CONFIG_INDEX-USE_IDLE-DWORD-1\n"
                         "ADD3=REG_CONFIG_INDEX-IDLE_TIME-DWORD-9\n";
  chmod(path.c_str(), 0600);
  EXPECT_EQ(g.import(), 0);
  EXPECT_EQ(g.value(kIndexKey, "I20"), "dword:1");
  EXPECT_EQ(g.value(kIndexKey, "I21"), "<none>");  // after the gap: never read
}

TEST(RegistryConfig, ImportRefusesUnsafeLinesAndFiles) {
  InstallRoot r;
  r.settings({"REG_CONFIG_LOCK-PASSWD-REG_SZ-secret", "REG_CONFIG_LOCK-l1-REG_SZ-ON",
              "SOFTWARE\\Other-X-DWORD-1", "SOFTWARE\\TQV\\..\\..\\Evil-X-DWORD-1",
              "SOFTWARE\\TQVX-X-DWORD-1", "too-few", "REG_CONFIG_LOCK-AUTO_LOCK-DWORD-1",
              "REG_CONFIG_ETC-INIT_OK-dword-1", "REG_CONFIG_ETC-USE_LOG-DWORD-1"});
  EXPECT_EQ(r.import(), -1);  // the case-sensitive type ends the import
  EXPECT_EQ(r.value(kLockKey, "L2"), "<none>");
  EXPECT_EQ(r.value(kLockKey, "L1"), "<none>");
  EXPECT_EQ(r.value("SOFTWARE\\Other", "X"), "<none>");
  EXPECT_EQ(r.value("SOFTWARE\\TQVX", "X"), "<none>");
  EXPECT_EQ(r.value(kLockKey, "L3"), "dword:1");  // after the skipped lines
  EXPECT_EQ(r.value(kEtcKey, "E3"), "<none>");
  EXPECT_EQ(r.value(kEtcKey, "E2"), "<none>");
  EXPECT_EQ(r.log.size(), 7u);

  // A file others may write, or a link, is not read at all.
  for (mode_t mode : {0620, 0602}) {
    InstallRoot w;
    w.settings({"REG_CONFIG_INDEX-USE_IDLE-DWORD-1"}, mode);
    EXPECT_EQ(w.import(), -1);
    EXPECT_EQ(w.value(kIndexKey, "I20"), "<none>");
  }
  InstallRoot l;
  l.settings({"REG_CONFIG_INDEX-USE_IDLE-DWORD-1"});
  fs::rename(l.root + "/ins/TQV.data.rc", l.root + "/real.rc");
  ASSERT_EQ(symlink((l.root + "/real.rc").c_str(), (l.root + "/ins/TQV.data.rc").c_str()), 0);
  EXPECT_EQ(l.import(), -1);
  EXPECT_EQ(l.value(kIndexKey, "I20"), "<none>");

  InstallRoot p;
  reg_delete_value(nullptr, REG_HKLM, kTqvKey, "pline");
  p.settings({"REG_CONFIG_INDEX-USE_IDLE-DWORD-1"});
  EXPECT_EQ(p.import(), -1);
}

TEST(IniFile, NamesIgnoreCaseValuesAreCutAndWritesReplaceTheFile) {
  IniFile ini;
  ini.parse("; comment\n[Volume]\r\nPath = /a/b \nnoequals\n[ICON]\nsize=16\n");
  EXPECT_EQ(ini.get("volume", "PATH", "", 1023), "/a/b");
  EXPECT_EQ(ini.get("VOLUME", "path", "", 3), "/a/");
  EXPECT_EQ(ini.get("icon", "missing", "fallback", 4), "fall");
  EXPECT_FALSE(ini.has("Volume", "noequals"));
  ini.set("volume", "path", "/c");
  ini.set("icon", "mode", "2");
  ini.set("New", "k", "v");
  EXPECT_EQ(ini.text(), "; comment\n[Volume]\nPath=/c\nnoequals\n[ICON]\nsize=16\nmode=2\n[New]\nk=v\n");

  TqvScratchDir made;
  ASSERT_TRUE(made.make("tqv-ini", TqvScratchPlace::kSystemTmp));
  std::string path = made / "tqv.cfg.me", err;
  ASSERT_EQ(ini.save(&err, path), 0) << err;
  IniFile back;
  ASSERT_EQ(back.load(&err, path), 0);
  EXPECT_EQ(back.get("NEW", "K", "", 10), "v");
  EXPECT_EQ(std::distance(fs::directory_iterator(made.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(back.load(&err, path + ".none"), 1);
}

}  // namespace
