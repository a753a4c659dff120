/*
 * Checks the way from a list of MIME patterns and an icon theme to .ico files and a list of
 * extensions. The first tests take the stages singly: the bytes of an icon file, the reading of
 * patterns and the filter on names. The IconPrep tests then run the whole extraction, or the theme
 * lookup, over a scratch tree. Folders, theme and renderer reach extractIcons through env_, so a
 * test writes its files and changes those fields before the call.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/config/ini-file.h"
#include "setup/ico-writer.h"
#include "setup/icon-render.h"
#include "setup/icon-theme.h"
#include "setup/iconprep-run.h"
#include "setup/setup-folders.h"
#include "setup_fixture.h"
#include "sys/sy-bytes.h"

namespace {

// Pixels are 0xAARRGGBB, row by row from the top, so index 0 is the top-left one.
IconImage square(int size, uint32_t fill) {
  IconImage im;
  im.width = im.height = size;
  im.argb.assign(static_cast<size_t>(size) * size, fill);
  return im;
}

TEST_F(ScratchRoot, IconFileHoldsOneImageBottomRowFirstWithItsMask) {
  IconImage im = square(16, 0xff102030);
  im.argb[0] = 0x00000000;         // top-left transparent
  im.argb[15 * 16 + 1] = 0xff0000ff;  // bottom row, second pixel blue
  std::string b = iconFileBytes({im});
  // The size is 6 bytes of file header, 16 of directory entry, 40 of bitmap header, 16 * 16 * 4 =
  // 1024 of colour and 64 of mask.
  ASSERT_EQ(b.size(), 1150u);
  EXPECT_EQ(sy_get_le16(&b[2]), 1);  // type icon
  EXPECT_EQ(sy_get_le16(&b[4]), 1);  // one image
  EXPECT_EQ(static_cast<uint8_t>(b[6]), 16);
  EXPECT_EQ(static_cast<uint8_t>(b[7]), 16);
  EXPECT_EQ(sy_get_le16(&b[10]), 1);
  EXPECT_EQ(sy_get_le16(&b[12]), 32);
  // The image's own size leaves out the 22 bytes ahead of it, which are also its offset in the
  // file.
  EXPECT_EQ(sy_get_le32(&b[14]), 1150u - 22);
  EXPECT_EQ(sy_get_le32(&b[18]), 22u);
  EXPECT_EQ(sy_get_le32(&b[22]), 40u);
  EXPECT_EQ(sy_get_le32(&b[30]), 32u);  // twice the height
  // A mask row needs 16 bits but is padded to 4 bytes, which makes 16 * 4 = 64.
  EXPECT_EQ(sy_get_le32(&b[42]), 1024u + 64u);
  // The first colour row written is the bottom row: its second pixel blue.
  EXPECT_EQ(sy_get_le32(&b[62 + 4]), 0xff0000ffu);
  // The last mask row is the top row: its first bit set for the clear pixel.
  EXPECT_EQ(static_cast<uint8_t>(b[62 + 1024 + 15 * 4]), 0x80);
  EXPECT_EQ(static_cast<uint8_t>(b[62 + 1024]), 0x00);

  std::string path = root_ + "/a.ico";
  ASSERT_EQ(writeIconFile(path, {im}), 1);
  GError* error = nullptr;
  // Reading the file with another library's loader shows that the layout holds beyond the offsets
  // checked above.
  GdkPixbuf* back = gdk_pixbuf_new_from_file(path.c_str(), &error);
  ASSERT_NE(back, nullptr) << (error ? error->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(back), 16);
  EXPECT_EQ(gdk_pixbuf_get_height(back), 16);
  const guchar* px = gdk_pixbuf_read_pixels(back);
  int stride = gdk_pixbuf_get_rowstride(back);
  // The pixbuf has its top row first and its bytes in the order red, green, blue, alpha: row 15,
  // one pixel of 4 bytes in, then 2 on to blue.
  EXPECT_EQ(px[15 * stride + 4 + 2], 0xff);  // blue of the bottom row's second pixel
  EXPECT_EQ(px[3], 0);                       // top-left clear
  g_object_unref(back);
}

TEST_F(ScratchRoot, SmallIconsAreCompleteButDoNotCountAsWritten) {
  EXPECT_EQ(writeIconFile(root_ + "/s.ico", {square(8, 0xffffffff)}), 0);
  // An 8 by 8 image has 8 * 8 * 4 = 256 colour bytes and 8 mask rows of 4. The file is whole
  // although the call returned 0, so 0 does not mean that no file exists.
  EXPECT_EQ(readFileText(root_ + "/s.ico").size(), 6u + 16 + 40 + 256 + 32);
  EXPECT_EQ(writeIconFile(root_ + "/n.ico", {}), 0);
  EXPECT_EQ(writeIconFile(root_ + "/none/x.ico", {square(16, 0)}), 0);
}

TEST(MimeIcons, OnlySimplePatternsGiveExtensionsAndIconNamesFallBack) {
  MimeIcons m;
  m.parse("# comment\n"
          "80:text/html:*.html\n"
          "50:text/plain:*.txt\n"
          "50:text/x-c:*.[ch]\n"
          "50:text/x-readme:README*\n"
          "40:text/x-log:*.log:cs\n"
          "10:application/x-other:*.html\n"
          "10:text/x-other-log:*.LOG\n"
          "10:bad line\n",
          "text/html:text-html-own\n", "text/html:text-x-generic-web\ntext/x-log:text-x-generic\n");
  // html, txt and log remain. A bracket pattern and a bare file name give no extension, the second
  // html and the capital LOG repeat known ones, and the bad line lacks its fields.
  ASSERT_EQ(m.extensions().size(), 3u);
  EXPECT_EQ(m.extensions()[0].extension, "html");
  EXPECT_EQ(m.extensions()[0].type, "text/html");  // the first line wins
  EXPECT_EQ(m.extensions()[2].extension, "log");   // flags are not the pattern
  // Names run from the most to the least specific source: the type's own icon, its generic icon,
  // the type with a dash for the slash, and last the generic icon of its media type.
  EXPECT_EQ(m.iconNames("text/html"),
            (std::vector<std::string>{"text-html-own", "text-x-generic-web", "text-html", "text-x-generic"}));
  EXPECT_EQ(m.iconNames("text/plain"), (std::vector<std::string>{"text-plain", "text-x-generic"}));
}

TEST(IconExtensions, OnlySafeNamesBecomeFiles) {
  for (const char* ok : {"txt", "tar-gz", "c++", "x_1"}) EXPECT_TRUE(iconExtensionAllowed(ok)) << ok;
  // The extension becomes part of a file name, so "../x" or "a/b" would lead to another folder.
  // The empty name and the one outside ASCII are refused as well.
  for (const char* bad : {"", "../x", "a/b", "a b", ".x", "x;y", "\xea\xb0\x80"})
    EXPECT_FALSE(iconExtensionAllowed(bad)) << bad;
}

// A scratch theme and shared-mime-info folder, and a run of the extraction
// from another current folder than the program folder.
class IconPrep : public ScratchRoot {
 protected:
  void SetUp() override {
    ScratchRoot::SetUp();
    env_.appPath = root_ + "/bin";
    env_.settingsPath = userSettingsPath(root_);
    env_.mimeDir = root_ + "/mime";
    env_.iconDirs = {root_ + "/icons"};
    env_.theme = "Test";
    env_.tell = [this](const std::string& t) { told_ += t + "\n"; };
    env_.render = [](const std::string& file, IconImage* out) { return renderIconFile(file, 16, out); };
    std::filesystem::create_directories(root_ + "/icons");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    std::filesystem::create_directories(root_ + "/elsewhere");
    ASSERT_EQ(chdir((root_ + "/elsewhere").c_str()), 0);
  }
  // The current folder belongs to the whole process, so it is restored for later tests, and before
  // the base class finishes with the scratch tree.
  void TearDown() override {
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    ScratchRoot::TearDown();
  }
  // The icon files are empty: they serve the lookup by name only, so a test that needs pictures
  // from them has to replace env_.render.
  void theme(const std::vector<std::string>& icons) {
    writeFileText(root_ + "/icons/Test/index.theme",
                  "[Icon Theme]\nName=Test\nDirectories=16/mimetypes\n\n[16/mimetypes]\nSize=16\nType=Fixed\n");
    for (const std::string& i : icons) writeFileText(root_ + "/icons/Test/16/mimetypes/" + i + ".png", "");
  }
  // Read back from the settings file, so it shows what was really saved; without an entry the
  // result is empty.
  std::string status() {
    IniFile ini;
    std::string err;
    ini.load(&err, env_.settingsPath);
    return ini.get(kIconSection, kIconStatusKey, "", 31);
  }
  std::string list() { return readFileText(root_ + "/bin/~tmp0415"); }

  IconPrepEnv env_;
  std::string cwd_, told_;
};

// Needs the Adwaita theme installed on the machine, as its real icons are drawn.
TEST_F(IconPrep, AdwaitaIconsAreWrittenBelowTheInstallationAndListed) {
  env_.iconDirs = {"/usr/share/icons"};
  env_.theme = "Adwaita";
  writeFileText(root_ + "/mime/globs2",
                "50:text/plain:*.txt\n50:text/html:*.html\n50:application/x-thing:*.averylongname\n"
                "50:text/plain:*.a b\n50:image/svg+xml:*.SVG\n");
  writeFileText(root_ + "/mime/generic-icons", "image/svg+xml:image-x-generic\n");
  ASSERT_EQ(extractIcons(env_), 0) << told_;
  // The names are in capitals and in the order of the patterns. The first line is 5 though only
  // three follow, so it cannot serve as the number of names to read.
  EXPECT_EQ(list(), "5\nTXT\nHTML\nSVG\n");  // the long name has a file but no line
  EXPECT_EQ(status(), "SUCCESS");
  // "ico.ico.ico" is the generic icon that the pages ask for beside
  // unlisted extensions (the name "ico.ico" and ".ico").
  for (const char* name : {"txt.", "html.", "averylongname.", "svg.", "ico."}) {
    std::string path = root_ + "/icon/ico." + std::string(name) + "ico";
    GError* error = nullptr;
    GdkPixbuf* back = gdk_pixbuf_new_from_file(path.c_str(), &error);
    ASSERT_NE(back, nullptr) << path << ": " << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(back), 16);
    EXPECT_EQ(gdk_pixbuf_get_height(back), 16);
    g_object_unref(back);
  }
  EXPECT_FALSE(std::filesystem::exists(root_ + "/icon/ico.a b.ico"));
  // The run starts in elsewhere, so a path taken relative to the current folder would leave its
  // icons here.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/elsewhere/icon"));
}

TEST_F(IconPrep, EmptyThemeFolderReportsFailure) {
  writeFileText(root_ + "/mime/globs2", "50:text/plain:*.txt\n50:text/html:*.html\n");
  // The return value stays 0 even though no icon was found; the failure shows only in the list and
  // in the saved status.
  ASSERT_EQ(extractIcons(env_), 0);
  EXPECT_EQ(list(), "2\n== FAILURE ==\n");
  EXPECT_EQ(status(), "FAIL");
}

TEST_F(IconPrep, HalfOfTheIconsWrittenIsSuccess) {
  std::string globs;
  // Ten types x/t0 to x/t9 with extensions e0 to e9, whose icon names are x-t0 to x-t9.
  for (int i = 0; i < 10; ++i) globs += "50:x/t" + std::to_string(i) + ":*.e" + std::to_string(i) + "\n";
  writeFileText(root_ + "/mime/globs2", globs);
  env_.render = [](const std::string&, IconImage* out) {
    *out = square(16, 0xff000000);
    return true;
  };
  struct Case {
    int icons;
    // Five of ten is just enough, four is not. The larger case has to come first, so that the
    // second run has an icon to get rid of.
    const char* status;
  } cases[] = {{5, "SUCCESS"}, {4, "FAIL"}};
  for (const Case& c : cases) {
    // Otherwise the fifth icon of the first case would still be found in the second.
    std::filesystem::remove_all(root_ + "/icons/Test");
    std::vector<std::string> names;
    for (int i = 0; i < c.icons; ++i) names.push_back("x-t" + std::to_string(i));
    theme(names);
    ASSERT_EQ(extractIcons(env_), 0);
    EXPECT_EQ(status(), c.status) << c.icons;
    // A second run replaces the first's icons: none is left of a type
    // that has lost its icon.
    EXPECT_EQ(std::filesystem::exists(root_ + "/icon/ico.e4.ico"), c.icons > 4);
  }
}

TEST_F(IconPrep, ThemeLookupPrefersTheSizeThenTheClosestThenInheritance) {
  // The 32 folder is named first on purpose: a lookup that took the first match would return the
  // wrong size for "a".
  writeFileText(root_ + "/icons/Test/index.theme",
                "[Icon Theme]\nInherits=Base\nDirectories=32/m,16/m\n\n[32/m]\nSize=32\nType=Fixed\n\n"
                "[16/m]\nSize=16\nType=Fixed\n");
  writeFileText(root_ + "/icons/Base/index.theme",
                "[Icon Theme]\nDirectories=s/m\n\n[s/m]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
  writeFileText(root_ + "/icons/Test/32/m/a.png", "");
  writeFileText(root_ + "/icons/Test/16/m/a.png", "");
  writeFileText(root_ + "/icons/Test/32/m/b.png", "");
  writeFileText(root_ + "/icons/Base/s/m/c.svg", "");
  IconTheme t({root_ + "/icons"}, "Test");
  EXPECT_EQ(t.find("a", 16), root_ + "/icons/Test/16/m/a.png");
  // "b" exists only at 32, and the nearest size is better than none.
  EXPECT_EQ(t.find("b", 16), root_ + "/icons/Test/32/m/b.png");
  // Test has no "c", so its parent theme is searched. The scalable folder there covers sizes 8 to
  // 512 and thus 16.
  EXPECT_EQ(t.find("c", 16), root_ + "/icons/Base/s/m/c.svg");
  EXPECT_EQ(t.find("d", 16), "");
}

}  // namespace
