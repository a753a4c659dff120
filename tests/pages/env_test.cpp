// The environment helpers: the icon list, the MAC choice, the drive's bus
// and file URLs.
#include "tests/pages/page-fixture.h"

#include <thread>

#include "tests/tqv-test-scratch.h"
#include "webserver/pages/desktop-opener.h"
#include "webserver/pages/page-env.h"
#include "websupport/ws-volume.h"

namespace {

using pagetest::PageWorld;

// The icon list stays loaded between lookups, so these tests drop it before and after each run;
// otherwise one test would look up names from another test's file.
class Icons : public PageWorld {
 protected:
  void SetUp() override {
    PageWorld::SetUp();
    resetIconList();
  }
  // Drops the list before the base class ends its own part, in the reverse order of SetUp.
  void TearDown() override {
    resetIconList();
    PageWorld::TearDown();
  }
};

TEST_F(Icons, NamesKeepTheirLetterCase) {
  // The file holds a count and then the names, parted by spaces. Lookup is exact in case, but the
  // result is in lower case: PDF gives ico.pdf, while DOC is not listed and gets the default
  // ico.ico.
  writeFile("~tmp0415", "3 doc hwp PDF\n");
  struct Case {
    const char* ext;
    const char* icon;
  } cases[] = {{"doc", "ico.doc"}, {"DOC", "ico.ico"}, {"PDF", "ico.pdf"},
               {"txt", "ico.ico"}, {"", "ico.ico"},    {nullptr, "ico.ico"}};
  for (const Case& c : cases) EXPECT_EQ(getIconName(c.ext), c.icon) << (c.ext ? c.ext : "null");
}

TEST_F(Icons, AtMostAThousandNamesAndNoLongOnes) {
  // Claims 1500 names and supplies 1200, e0 to e1199. Only the first 1000 are kept, so e999 is
  // found and e1000 is not.
  std::string text = "1500";
  for (int i = 0; i < 1200; i++) text += " e" + std::to_string(i);
  // The 17-character name is passed over without ending the reading, since ok behind it is still
  // found.
  writeFile("~tmp0415", "3 averyverylongname ok e1 \n");
  EXPECT_EQ(getIconName("ok"), "ico.ok");
  EXPECT_EQ(getIconName("averyverylongname"), "ico.ico");
  // Without this the list already loaded would answer and the new file would not be read.
  resetIconList();
  writeFile("~tmp0415", text);
  EXPECT_EQ(getIconName("e999"), "ico.e999");
  EXPECT_EQ(getIconName("e1000"), "ico.ico");
}

TEST_F(Icons, FailuresAndAnEmptyListThatIsReadAgain) {
  char errbuf[256] = "";
  // No list file has been written yet, so this is the failure to open it.
  EXPECT_EQ(readIconList(errbuf), -1);
  EXPECT_STREQ(errbuf, "cannot read icon info file.(C3391)\n");
  writeFile("~tmp0415", "-2 doc");
  EXPECT_EQ(readIconList(errbuf), -1);
  EXPECT_STREQ(errbuf, "cannot get icon list count.(C3391)\n");
  writeFile("~tmp0415", "0");
  EXPECT_EQ(getIconName("doc"), "ico.ico");
  // No reset comes before this on purpose: an empty list does not count as loaded, so the next
  // lookup reads the file again and finds doc.
  writeFile("~tmp0415", "1 doc");
  EXPECT_EQ(getIconName("doc"), "ico.doc");
}

TEST_F(Icons, FirstUsesOnManyThreadsAllSeeTheList) {
  std::string text = "1000";
  for (int i = 0; i < 1000; i++) text += " x" + std::to_string(i);
  writeFile("~tmp0415", text);
  // SetUp has dropped the list and nothing has read it since, so the threads compete for the first
  // load. The highest name asked for is 7 * 100 + 49, x749, well inside the 1000 listed.
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; i++)
        if (getIconName(("x" + std::to_string(t * 100 + i)).c_str()) != "ico.x" + std::to_string(t * 100 + i))
          wrong++;
    });
  for (auto& th : threads) th.join();
  // Read after all joins, so no thread can still add to it.
  EXPECT_EQ(wrong.load(), 0);
}

TEST(MacAddress, ChoiceByGatewayAndAddress) {
  struct Case {
    std::vector<NetAdapter> adapters;
    const char* mac;
  } cases[] = {
      {{{"AAAAAAAAAAAA", true, "192.168.0.10"}, {"BBBBBBBBBBBB", true, "8.8.4.4"}}, "AAAAAAAAAAAA"},
      {{{"BBBBBBBBBBBB", true, "8.8.4.4"}, {"AAAAAAAAAAAA", true, "192.168.0.10"}}, "BBBBBBBBBBBB"},
      {{{"AAAAAAAAAAAA", true, "172.20.1.5"}, {"BBBBBBBBBBBB", true, "8.8.4.4"}}, "AAAAAAAAAAAA"},
      {{{"AAAAAAAAAAAA", true, "172.32.1.5"}, {"BBBBBBBBBBBB", true, "10.0.0.1"}}, "AAAAAAAAAAAA"},
      {{{"AAAAAAAAAAAA", false, "8.8.8.8"}, {"BBBBBBBBBBBB", false, "10.0.0.1"}}, ""},
      {{{"AAAAAAAAAAAA", true, "10.1.1.1"}, {"BBBBBBBBBBBB", true, "10.2.2.2"}}, "BBBBBBBBBBBB"},
      {{}, ""},
  };
  // With the flag false on both adapters the answer is empty. The first adapter wins in the first
  // four cases, but of two 10.x addresses the second is taken.
  for (const Case& c : cases) EXPECT_EQ(chooseMacAddress(c.adapters), c.mac);
  // This machine's answer is one of its adapters' or empty, never garbage.
  std::string mine = getMacAddress();
  EXPECT_TRUE(mine.empty() || mine.size() == 12) << mine;
}

TEST(Drives, MountOfAPathAndItsBus) {
  // Laid out like Linux mountinfo: the third field is the device number, the fifth the mount
  // point.
  const std::string info =
      "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
      "30 22 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n"
      "31 22 0:40 / /media/sticker rw - tmpfs tmpfs rw\n";
  struct Case {
    const char* path;
    const char* device;
  } cases[] = {{"/home/u/a.txt", "8:2"},
               {"/media/stick", "8:17"},
               {"/media/stick/x/y", "8:17"},
               {"/media/sticker/z", "0:40"},
               {"/media/stickers", "8:2"}};
  // The longest mount point that ends at a path separator wins. /media/stickers begins with the
  // letters of both /media/stick and /media/sticker, but lies in neither and falls back to the
  // root's 8:2.
  for (const Case& c : cases) EXPECT_EQ(mountDeviceOf(info, c.path), c.device) << c.path;
  EXPECT_EQ(isUsbDevicePath("/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/block/sdb/sdb1"), 1);
  EXPECT_EQ(isUsbDevicePath("/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/block/sda/sda2"), 0);
  EXPECT_EQ(isUsbDrive("/proc"), 0);
}

TEST(MachineId, IsTheServersVolumeId) {
  // Room for 12 characters and the terminator. It starts as x so that a call that writes nothing
  // cannot pass.
  char mine[13] = "x", server[VOLUME_ID_SIZE] = "";
  EXPECT_EQ(getMachineId(mine), 0);
  getVolumeId(server);
  EXPECT_STREQ(mine, server);
  EXPECT_EQ(strlen(mine), 12u);
}

// The opener runs the program of TQV_OPENER with the arguments as they are,
// no shell between: a stub records what it got.
TEST(Opener, OneArgumentVectorNoShell) {
  TqvScratchDir scratch("opener");
  const std::string dir = scratch.path();
  std::string stub = dir + "/stub.sh", out = dir + "/args";
  {
    // The inner block closes the stream, so the script is complete on disk before it is run.
    std::ofstream f(stub);
    // The stub puts each argument in its own brackets, so an argument split at the blank would
    // show as two pairs.
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" << out << "'\n";
  }
  std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
  setenv("TQV_OPENER", stub.c_str(), 1);
  std::string message;
  EXPECT_EQ(spawnDesktopOpener().open({"/home/u/a b;$(touch x).txt"}, &message), 0) << message;
  // Read straight after open() returns, so the check depends on the stub having finished by then.
  std::ifstream f(out);
  std::stringstream got;
  got << f.rdbuf();
  EXPECT_EQ(got.str(), "[/home/u/a b;$(touch x).txt]");
  // A shell would have run the touch inside the argument and left a file x in the working
  // directory.
  EXPECT_FALSE(std::filesystem::exists("x"));
  setenv("TQV_OPENER", (dir + "/missing").c_str(), 1);
  EXPECT_EQ(spawnDesktopOpener().open({"a"}, &message), -1);
  EXPECT_FALSE(message.empty());
  unsetenv("TQV_OPENER");
}

TEST(FileUrl, ColonsAndBackslashes) {
  // The drive colon becomes a bar and backslashes become slashes, while the blank stays as it is.
  EXPECT_EQ(makeFileUrl("C:\\docs\\a b.txt"), "file://C|/docs/a b.txt");
  EXPECT_EQ(makeFileUrl("/home/u/x"), "file:///home/u/x");
}

}  // namespace
