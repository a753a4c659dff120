// The files the first run leaves in the user's own folders: the product's
// line in each Firefox profile's user.js (and its removal by the marker),
// and the page folders listed in their parents' .hidden.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "setup/firefox-useragent.h"
#include "setup/hidden-folders.h"
#include "setup_fixture.h"

namespace {

namespace fs = std::filesystem;

// Written out in full rather than built by the tested function, so that a change to the wording or
// the marker fails here.
const char kLine[] = "user_pref(\"general.useragent.extra.tqv\", \"TQV 1.3.004\"); // added by TQV set-up";

TEST(FirefoxUserAgent, TheLineCarriesNothingThatEndsItsText) {
  EXPECT_EQ(firefoxUserAgentLine("TQV", "1.3.004"), kLine);
  // The quote, the backslash and the line feed are dropped, as each could end or bend the string:
  // "1.0\n\");x" becomes "1.0);x". The bracket and the semicolon may stay, since they end nothing
  // inside quotes.
  EXPECT_EQ(firefoxUserAgentLine("T\"Q\\V", "1.0\n\");x"),
            "user_pref(\"general.useragent.extra.tqv\", \"TQV 1.0);x\"); // added by TQV set-up");
}


// Every case goes through the same three steps: add the line, add it again, remove it.
TEST(FirefoxUserAgent, TheLineIsAddedOnceAndRemovedByItsMarker) {
  const std::string old = "user_pref(\"general.useragent.extra.tqv\", \"TQV 1.0.001\"); // added by TQV set-up";
  const std::string mine = "user_pref(\"browser.startup.page\", 3);\n// my own notes\n";
  // The line belongs after the user's own lines. An older line at the top is therefore not
  // rewritten in place: old + mine comes out as mine + kLine. A current line that ends in a
  // carriage return is left as it is.
  struct Case {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"a new file", "", std::string(kLine) + "\n"},
      {"the user's lines stay first", mine, mine + kLine + "\n"},
      {"a last line without its end", "user_pref(\"a\", 1);", std::string("user_pref(\"a\", 1);\n") + kLine + "\n"},
      {"already there", mine + kLine + "\n", mine + kLine + "\n"},
      {"already there with a carriage return", mine + kLine + "\r\n", mine + kLine + "\r\n"},
      {"an older version is replaced", old + "\n" + mine, mine + kLine + "\n"},
      {"two of ours become one", std::string(kLine) + "\n" + mine + kLine + "\n", mine + kLine + "\n"},
  };
  for (const Case& c : cases) {
    std::string added = withUserAgentLine(c.before, kLine);
    EXPECT_EQ(added, c.after) << c.name;
    // Set-up may meet a file it has already treated, so a second pass must change nothing.
    EXPECT_EQ(withUserAgentLine(added, kLine), added) << c.name;
    // The removal leaves the user's lines exactly.
    std::string removed = withoutUserAgentLine(added);
    // The search is for the preference's name, which would also find a line of another version. No
    // case here has a line of the user's own with that name, so nothing may be found.
    EXPECT_EQ(removed.find("useragent.extra.tqv"), std::string::npos) << c.name;
    // Only this case starts from the user's lines alone, so only here can the result be compared
    // with the text before.
    if (c.before == mine) {
      EXPECT_EQ(removed, mine) << c.name;
    }
  }
  // A line of the user's own that names the same preference is not ours.
  std::string own = "user_pref(\"general.useragent.extra.tqv\", \"mine\");\n";
  // The user's line comes first and lacks the marker at its end. Recognising lines by the
  // preference's name would delete it together with ours.
  EXPECT_EQ(withoutUserAgentLine(withUserAgentLine(own, kLine)), own);
}

// Collects the messages of the functions under test, so that a test can check what was refused as
// well as what was written.
class FirstRunFiles : public ScratchRoot {
 protected:
  std::vector<std::string> logged_;
  // The returned function holds this, so it must not outlive the fixture object. GoogleTest makes
  // a new object for each test, so logged_ starts empty.
  std::function<void(const std::string&)> log() {
    return [this](const std::string& line) { logged_.push_back(line); };
  }
  bool loggedAbout(const std::string& what) {
    for (const std::string& l : logged_)
      if (l.find(what) != std::string::npos) return true;
    return false;
  }
};

TEST_F(FirstRunFiles, EachOwnProfileGetsTheLineAndNothingElseIsTouched) {
  std::string home = root_ + "/home", mozilla = home + "/.mozilla/firefox";
  // The second profile lies outside the Mozilla folder and is reached only if its absolute path in
  // profiles.ini is taken as it stands.
  std::string relative = mozilla + "/abcd.default", absolute = root_ + "/elsewhere/work";
  std::string linked = mozilla + "/link.profile", theirs = mozilla + "/theirs.profile";
  for (const std::string& d : {relative, absolute, linked, theirs}) fs::create_directories(d);
  writeFileText(relative + "/prefs.js", "user_pref(\"x\", 1);\n");
  writeFileText(relative + "/user.js", "user_pref(\"keep\", true);\n");
  writeFileText(root_ + "/target.js", "not a profile's file\n");
  fs::create_symlink(root_ + "/target.js", linked + "/user.js");
  // Profiles 2 to 4 have no IsRelative line and are still looked for below the Mozilla folder.
  // Profile 4 names a folder that is not created.
  writeFileText(mozilla + "/profiles.ini",
                "[Profile0]\nPath=abcd.default\nIsRelative=1\n[Profile1]\nPath=" + absolute +
                    "\nIsRelative=0\n[Profile2]\nPath=link.profile\n[Profile3]\nPath=theirs.profile\n"
                    "[Profile4]\nPath=missing.profile\n");
  // Giving a folder to another user needs root. Without it theirs.profile stays the tester's own
  // and gets the line too, hence the count of 3 instead of 2.
  bool asRoot = geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  }

  // The second run must return the same count although the line is already there: the count is of
  // profiles that have the line, not of files changed.
  for (int run = 0; run < 2; run++) {
    logged_.clear();
    EXPECT_EQ(addFirefoxUserAgent(home, "TQV", "1.3.004", log()), asRoot ? 2 : 3) << run;
    EXPECT_EQ(readFileText(relative + "/user.js"), std::string("user_pref(\"keep\", true);\n") + kLine + "\n");
    EXPECT_EQ(readFileText(absolute + "/user.js"), std::string(kLine) + "\n");
    EXPECT_EQ(readFileText(relative + "/prefs.js"), "user_pref(\"x\", 1);\n");
    // Writing through the link would have changed this file, which lies outside every profile.
    EXPECT_EQ(readFileText(root_ + "/target.js"), "not a profile's file\n");
    EXPECT_TRUE(fs::is_symlink(linked + "/user.js"));
    EXPECT_TRUE(loggedAbout(linked + "/user.js is a link"));
    EXPECT_TRUE(loggedAbout("missing.profile is not a folder"));
    if (asRoot) {
      EXPECT_FALSE(fs::exists(theirs + "/user.js"));
      EXPECT_TRUE(loggedAbout("theirs.profile is not this user's own"));
    }
  }
  // A new version replaces the line of the old one.
  addFirefoxUserAgent(home, "TQV", "1.4.000", log());
  // The whole file is compared, so a 1.3.004 line left beside the new one would fail.
  EXPECT_EQ(readFileText(absolute + "/user.js"),
            "user_pref(\"general.useragent.extra.tqv\", \"TQV 1.4.000\"); // added by TQV set-up\n");
  // Without profiles.ini Firefox never ran here: nothing is made.
  EXPECT_EQ(addFirefoxUserAgent(root_ + "/nobody", "TQV", "1", log()), -1);
  EXPECT_FALSE(fs::exists(root_ + "/nobody"));
}

// Unlike withoutUserAgentLine, this takes out one marked line at most: kLine, mine, other leaves
// mine, other. The line goes with its own ending, so a carriage return does not stay behind as an
// empty line, and a last line without a line feed goes as well.
TEST(FirefoxUserAgent, TheRemovalAtTheProductsEndTakesOnlyTheFirstMarkedLine) {
  const std::string mine = "user_pref(\"a\", 1);\n";
  const std::string other = "user_pref(\"general.useragent.extra.tqv\", \"TQV 0.9\"); // added by TQV set-up";
  struct Case {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"two marked lines lose the first", std::string(kLine) + "\n" + mine + other + "\n", mine + other + "\n"},
      {"a marked last line without its line feed goes", mine + kLine, mine},
      {"with a carriage return", mine + kLine + "\r\n" + mine, mine + mine},
      {"no marked line", mine, mine},
      {"an own line naming the preference", "user_pref(\"general.useragent.extra.tqv\", \"x\");\n",
       "user_pref(\"general.useragent.extra.tqv\", \"x\");\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(withoutFirstUserAgentLine(c.before), c.after) << c.name;
}

TEST_F(FirstRunFiles, TheRemovalLeavesLinksAndOtherUsersFilesAlone) {
  std::string home = root_ + "/home", mozilla = home + "/.mozilla/firefox";
  std::string own = mozilla + "/own.default", linked = mozilla + "/link.profile", theirs = mozilla + "/theirs.profile";
  for (const std::string& d : {own, linked, theirs}) fs::create_directories(d);
  const std::string marked = std::string("user_pref(\"keep\", true);\n") + kLine + "\n";
  writeFileText(own + "/user.js", marked);
  writeFileText(root_ + "/target.js", marked);
  fs::create_symlink(root_ + "/target.js", linked + "/user.js");
  writeFileText(theirs + "/user.js", marked);
  writeFileText(mozilla + "/profiles.ini",
                "[Profile0]\nPath=own.default\n[Profile1]\nPath=link.profile\n[Profile2]\nPath=theirs.profile\n");
  bool asRoot = geteuid() == 0;
  if (asRoot) {
    // Only the file changes hands here, not its folder, so the refusal has to come from the owner
    // of user.js itself. The test of adding gives away the folder instead.
    ASSERT_EQ(chown((theirs + "/user.js").c_str(), 65534, 65534), 0);
  }
  // The linked profile never counts. As root the other user's file drops out too, which leaves 1.
  EXPECT_EQ(removeFirefoxUserAgent(home, log()), asRoot ? 1 : 2);
  EXPECT_EQ(readFileText(own + "/user.js"), "user_pref(\"keep\", true);\n");
  EXPECT_EQ(readFileText(root_ + "/target.js"), marked);
  EXPECT_TRUE(fs::is_symlink(linked + "/user.js"));
  if (asRoot) {
    EXPECT_EQ(readFileText(theirs + "/user.js"), marked);
    EXPECT_TRUE(loggedAbout(theirs + "/user.js is not this user's own"));
  }
  // As with adding, -1 stands for no profiles.ini and so differs from a run that found no line to
  // remove.
  EXPECT_EQ(removeFirefoxUserAgent(root_ + "/nobody", log()), -1);
}

// File managers read .hidden as one name per line and hide those entries of the same folder, so
// each name goes into the file of its parent.
TEST_F(FirstRunFiles, PageFoldersAreListedOnceInTheirParentsHidden) {
  // The installed layout: bin/html is a link to the installation's html.
  std::string bin = root_ + "/bin", html = root_ + "/html";
  fs::create_directories(html + "/js");
  fs::create_directories(html + "/skin/default/image");
  fs::create_symlink("../html", bin + "/html");
  // Without a line feed put in first, the new name would run into the old one as "also minejs".
  writeFileText(html + "/.hidden", "mine\nalso mine");  // no line end
  // The second run must find its names already listed and add none twice.
  for (int run = 0; run < 2; run++) hidePageFolders(bin, log());
  EXPECT_EQ(readFileText(bin + "/.hidden"), "html\n");
  EXPECT_EQ(readFileText(html + "/.hidden"), "mine\nalso mine\njs\nskin\n");
  EXPECT_EQ(readFileText(html + "/skin/.hidden"), "default\n");
  EXPECT_EQ(readFileText(html + "/skin/default/.hidden"), "image\n");
  EXPECT_TRUE(logged_.empty());
  // A missing folder is passed over; a .hidden that is a link is refused.
  EXPECT_FALSE(hideFolder(root_ + "/none", log()));
  EXPECT_FALSE(fs::exists(root_ + "/.hidden"));
  fs::create_directories(root_ + "/other/sub");
  writeFileText(root_ + "/target", "x\n");
  fs::create_symlink(root_ + "/target", root_ + "/other/.hidden");
  EXPECT_FALSE(hideFolder(root_ + "/other/sub", log()));
  EXPECT_EQ(readFileText(root_ + "/target"), "x\n");
  // The link accounts for the one message; the missing folder was passed over without any.
  EXPECT_EQ(logged_.size(), 1u);
}

}  // namespace
