/*
 * Checks how set-up paths are derived and how the engine's configuration files are built from
 * them. The first three tests pass plain strings and need no files. The others work in a scratch
 * root and look at what writeEngineFiles leaves in the base folder's bin. Base and volume folder
 * are separate arguments, and both end in "/" because names are appended to them directly.
 */
#include <gtest/gtest.h>

#include "setup/engine-files.h"
#include "setup/setup-folders.h"
#include "setup_fixture.h"

namespace {

TEST(SetupFolders, BaseFolderIsTheParentOfTheProgramFolder) {
  struct Case {
    const char* appPath;
    bool ok;
    const char* base;
  } cases[] = {
      {"/opt/tqv/bin", true, "/opt/tqv/"},
      {"/opt/tqv/bin/", true, "/opt/tqv/"},       // a trailing "/" is not a folder name
      {"/opt/tqv/program", true, "/opt/tqv/"},    // not a three-letter name
      {"/opt//tqv///bin", true, "/opt/tqv/"},
      {"/bin", true, "/"},
      {"", false, ""},
      {"/", false, ""},
      {"bin", false, ""},
  };
  for (const Case& c : cases) {
    // No case expects this value, so a call that succeeds without filling the output fails below.
    std::string base = "unset";
    EXPECT_EQ(baseFolderOf(c.appPath, &base), c.ok) << c.appPath;
    if (c.ok) {
      EXPECT_EQ(base, c.base) << c.appPath;
    }
  }
}

TEST(SetupFolders, RepeatedSeparatorsCollapseAndTheRestIsKept) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/srv//tqv/", "/srv/tqv/"},
      {"//server/share/idx/", "/server/share/idx/"},
      {"/idx//", "/idx/"},
      {"\\\\server\\share\\", "/server/share/"},
      {"/idx", "/idx"},  // without a final "/" the volume names are glued on
  };
  for (const Case& c : cases) EXPECT_EQ(collapseSeparators(c.in), c.out) << c.in;
}

TEST(SetupFolders, SettingsFileLiesInTheRootWithOneSeparator) {
  std::string a = userSettingsPath("/r"), b = userSettingsPath("/r/");
  EXPECT_EQ(a, b);
  // rfind from position 0 is a prefix test; the next check only demands that something follows the
  // last dot.
  EXPECT_EQ(a.rfind("/r/tqv.cfg.", 0), 0u) << a;
  EXPECT_GT(a.size(), std::string("/r/tqv.cfg.").size());
}

TEST_F(ScratchRoot, EngineFilesNameTheBaseAndTheVolumeFolderWithPlainLineFeeds) {
  std::string base = root_ + "/with blank/";
  // bin has to exist beforehand; the last test shows the call failing without it.
  std::filesystem::create_directories(base + "bin");
  std::string err;
  ASSERT_EQ(writeEngineFiles(&err, base, "/e/index/"), 0) << err;
  EXPECT_EQ(readFileText(base + "bin/sys.rc"),
            "data_location=\"" + base + "data\"\n"
            "volume=file, \"" + base + "bin/file.rc\"\n"
            "volume=mail, \"" + base + "bin/mail.rc\"\n"
            "volume=hist, \"" + base + "bin/hist.rc\"\n"
            "CREATE_MANAGING_THREADS=NO\n"
            "MAX_NO_OF_CONNECTIONS=512\n"
            "MAX_NO_OF_VOLUME_HANDLES=512\n"
            "MAX_NO_OF_TABLE_HANDLES=512\n");
  struct Volume {
    const char* file;
    const char* device;
  } volumes[] = {{"file.rc", "volumef"}, {"mail.rc", "volumem"}, {"hist.rc", "volumeh"}};
  for (const Volume& v : volumes) {
    // A volume's three devices share one path: all three lines of file.rc end in
    // "/e/index/volumef".
    std::string d = std::string("\"/e/index/") + v.device + "\"\n";
    EXPECT_EQ(readFileText(base + "bin/" + v.file), "volume_device=" + d + "log_device=" + d + "temp_device=" + d)
        << v.file;
  }
}

TEST_F(ScratchRoot, EngineFilesRefuseAFolderThatWouldBreakOutOfTheQuotes) {
  std::string base = root_ + "/";
  // A quote would end the value early, and a line break would start a new setting.
  for (const char* bad : {"/idx\"/", "/idx\n/", "/idx\r/"}) {
    std::string err;
    EXPECT_EQ(writeEngineFiles(&err, base, bad), -1) << bad;
    EXPECT_FALSE(err.empty());
    // The base folder is held to the same rule as the volume folder.
    EXPECT_EQ(writeEngineFiles(&err, root_ + "/a\"b/", "/idx/"), -1);
  }
  // The fixture made bin, so the file is absent because the refusal came before any writing.
  EXPECT_FALSE(std::filesystem::exists(base + "bin/sys.rc"));
}

TEST_F(ScratchRoot, EngineFilesStopAtTheFirstThatCannotBeWritten) {
  std::string err;
  // No bin lies below this base, so the first file already fails and the error has to name it.
  EXPECT_EQ(writeEngineFiles(&err, root_ + "/missing/", root_ + "/"), -1);
  EXPECT_NE(err.find("sys.rc"), std::string::npos) << err;
}

}  // namespace
