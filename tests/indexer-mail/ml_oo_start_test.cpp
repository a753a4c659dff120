// Outlook at the engine's start-up: OutlookReader::Initialize on the store
// list of OO_PST_FILES tells the threads whether Outlook is there and logs
// the real reason when it is not; the folder list reads the stores only
// then; shutdown ends only the pstread children the engine started.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "indexer/hz-frame.h"
#include "indexer/iz-mail-folders.h"
#include "indexer/mail/ml-outlook.h"
#include "indexer/mail/ml-pstchild.h"
#include "platform/config/registry-config.h"
#include "platform/registry/reg-store.h"
#include "tests/indexer-mail/pst-writer.h"
#include "tests/indexer/hz-fixture.h"

namespace {

TEST_F(FakeEngine, ThePstFilesOfTheSettingsMakeOutlookAvailable) {
  reg_set_root(root_.c_str());
  reg_set_durable(0);
  setPstProgramForTests(PSTREAD_PROGRAM);
  PstStore s;
  s.displayName = "Mail";
  PstFolder inbox;
  inbox.name = "Inbox";
  s.folders = {inbox};
  std::string err;
  ASSERT_EQ(writePst(root_ + "/mail.pst", s, &err), 0) << err;
  std::ofstream(root_ + "/text.pst") << "x";
  struct {
    const char* value;  // null: no value
    int found;
    std::string line;  // the start-up line, empty: none
  } cases[] = {
      {nullptr, 0, "\tError: cannot initialize oo\n\tdefault profile doesnot exist"},
      {"", 0, "\tError: cannot initialize oo\n\tdefault profile doesnot exist"},
      {"missing.pst", 0, "\tError: cannot initialize oo\n\tcannot find outlook mail info (subkeys=0)"},
      {"text.pst", 0, "\tError: cannot initialize oo\n\tcannot login"},
      {"text.pst;mail.pst", 1, ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.value ? k.value : "(none)");
    char msg[REG_MSG_SIZE] = "";
    reg_delete_value(msg, REG_HKLM, kIndexKey, OO_PST_FILES_VALUE);
    if (k.value) {
      std::string v;
      std::string list = k.value;
      for (size_t at = 0; !list.empty() && at != std::string::npos;) {
        size_t end = list.find(';', at);
        v += (v.empty() ? "" : ";") + root_ + "/" + list.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? end : end + 1;
      }
      ASSERT_EQ(reg_set_value(msg, REG_HKLM, kIndexKey, OO_PST_FILES_VALUE, REG_SZ, v.c_str(), v.size() + 1), 0) << msg;
    }
    unlink((root_ + "/temp/hwz.log").c_str());
    ASSERT_EQ(HWZI_Initialize(err_, ""), 0) << err_;
    EXPECT_EQ(fake_.ooFound, k.found);
    EXPECT_EQ(hzOutlookAvailable.load(), k.found == 1);
    std::string text = log();
    if (k.line.empty()) {
      EXPECT_EQ(text.find("cannot initialize oo"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find(k.line), std::string::npos) << text;
    }
    // The settings page lists the store only when Outlook is there.
    MailFolderList list;
    char e[2048] = "";
    ASSERT_EQ(izOfficeOutlookMailFolders(e, &list), 0) << e;
    EXPECT_EQ(list.count(), k.found == 1 ? 2 : 0);
    ASSERT_EQ(HWZI_Finalize(err_), 0) << err_;
    EXPECT_NE(log().find("finailzed OO"), std::string::npos);
    EXPECT_EQ(pstChildCount(), 0);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  }
  setPstProgramForTests("");
  clearOutlookStoreCache();
  reg_set_root(nullptr);
}

}  // namespace
