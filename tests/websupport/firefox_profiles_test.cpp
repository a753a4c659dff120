// The Firefox profile folders of profiles.ini and installs.ini texts, as
// the history reader and set-up's user.js lines both find them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "websupport/ws-firefox-profiles.h"

namespace {

// Folders come in the order of the sections, so Profile1 is first where it is written first.
// Relative paths are joined to the given root, absolute ones stay as they are, and an empty Path
// yields nothing.
TEST(FirefoxProfiles, InstallsAndProfilesSections) {
  struct Case {
    const char* ini;
    std::vector<std::string> folders;
  } cases[] = {
      {"[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\r\n",
       {"/r/abc.default"}},
      {"[Profile1]\nIsRelative=0\nPath=/abs/p\n[Profile0]\nPath=Profiles/x\nIsRelative=1\n",
       {"/abs/p", "/r/Profiles/x"}},
      {"[4F96D1932A9F858E]\nDefault=abc.default\nLocked=1\n[Profile0]\nPath=abc.default\n", {"/r/abc.default"}},
      {"Path=outside-a-section\n[P]\nPath=\n[Q]\n=x\n[R", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(firefoxProfileFolders("/r", c.ini), c.folders) << c.ini;
}

// A folder named more than once is returned once: Install and Profile2 repeat the one of Profile0.
// Without IsRelative, as in Profile2, a path counts as relative. The Path under General and a
// section without a Path add nothing, and lines may end in CR LF or LF.
TEST(FirefoxProfiles, OnlyProfileSectionsNamePaths) {
  const std::string ini =
      "[General]\nStartWithLastProfile=1\nPath=not-a-profile\n\n"
      "[Profile1]\nName=work\nIsRelative=0\nPath=/srv/ff/work\n"
      "; a comment\n[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=abcd.default-release\r\n"
      "[Install4F96D1932A9F858E]\nDefault=abcd.default-release\nLocked=1\n"
      "[Profile2]\nName=again\nPath=abcd.default-release\n"
      "[Profile3]\nName=no path\n";
  EXPECT_EQ(firefoxProfileFolders("/home/kim/.mozilla/firefox", ini),
            (std::vector<std::string>{"/srv/ff/work", "/home/kim/.mozilla/firefox/abcd.default-release"}));
  EXPECT_TRUE(firefoxProfileFolders("/x", "").empty());
}

}  // namespace
