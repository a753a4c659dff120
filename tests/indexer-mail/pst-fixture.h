// The fixture of the Outlook reader's tests: a scratch folder with its
// registry, the engine's log there, pstread (or its fault-mode build) as
// the reader's program, PST files the writer makes, and the Debian tools
// that read them.
//
// referencePst() is the store the reader's folder rules are tested on:
//   Inbox (the receive folder of IPM.Note)   3 messages
//     Work                                   2
//   Calendar (IPF.Appointment)               1 appointment
//     Mail below                             1
//   Sent Items (the store's sent items, no class)  2
//   Outbox (IPF.Note), Deleted Items (IPF.Task, the wastebasket)  1 each
//   Config (IPF.Configuration)               1
//   Imap (IPF.Imap), ImapX (IPF.ImapX)       1 each
//   Plain (no class)                         1
#ifndef TESTS_INDEXER_MAIL_PST_FIXTURE_H
#define TESTS_INDEXER_MAIL_PST_FIXTURE_H

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "indexer/ix-settings.h"
#include "indexer/iz-log.h"
#include "indexer/iz-path.h"
#include "indexer/mail/ml-outlook.h"
#include "indexer/mail/ml-pstchild.h"
#include "platform/registry/reg-hive.h"
#include "platform/registry/reg-store.h"
#include "tests/indexer-mail/pst-writer.h"
#include "tests/tqv-test-scratch.h"
#include "tests/tqv-test-spawn.h"
#include "websupport/ws-reg.h"

// 한국어 메일, 받은 편지함 in UTF-8.
inline const std::string kKoreanSubject = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEB\xA9\x94\xEC\x9D\xBC";
inline const std::string kKoreanFolder = "\xEB\xB0\x9B\xEC\x9D\x80 \xED\x8E\xB8\xEC\xA7\x80\xED\x95\xA8";

inline PstMessage pstMail(const std::string& subject, int64_t delivered, const std::string& body = "body") {
  PstMessage m;
  m.subject = subject;
  m.senderName = "Ann";
  m.senderAddress = "ann@example.com";
  m.delivered = delivered;
  m.body = body;
  m.recipients.push_back({"Bob", "bob@example.com", 1});
  return m;
}

inline PstFolder pstFolder(const std::string& name, std::optional<std::string> containerClass, int messages,
                           PstRole role = PstRole::kNone) {
  PstFolder f;
  f.name = name;
  f.containerClass = containerClass;
  f.role = role;
  for (int i = 0; i < messages; i++) f.messages.push_back(pstMail(name + " " + std::to_string(i), 1700000000 + i));
  return f;
}

inline PstStore referencePst() {
  PstStore s;
  s.displayName = "Reference";
  PstFolder inbox = pstFolder("Inbox", std::string("IPF.Note"), 3, PstRole::kInbox);
  inbox.messages[0].subject = kKoreanSubject;
  inbox.messages[0].attachments.push_back({"a.txt", "attachment one", 1, true, ""});
  inbox.children.push_back(pstFolder("Work", std::string("IPF.Note"), 2));
  PstFolder calendar = pstFolder("Calendar", std::string("IPF.Appointment"), 1);
  calendar.messages[0].messageClass = std::string("IPM.Appointment");
  calendar.children.push_back(pstFolder("Mail below", std::string("IPF.Note"), 1));
  s.folders = {inbox,
               calendar,
               pstFolder("Sent Items", std::nullopt, 2, PstRole::kSentItems),
               pstFolder("Outbox", std::string("IPF.Note"), 1, PstRole::kOutbox),
               pstFolder("Deleted Items", std::string("IPF.Task"), 1, PstRole::kDeletedItems),
               pstFolder("Config", std::string("IPF.Configuration"), 1),
               pstFolder("Imap", std::string("IPF.Imap"), 1),
               pstFolder("ImapX", std::string("IPF.ImapX"), 1),
               pstFolder("Plain", std::nullopt, 1)};
  return s;
}

// A message as ReadMailById gave it, as one text.
inline std::string mailText(int rc, const OutlookMail& m, const std::string& err) {
  std::string out = "rc=" + std::to_string(rc) + (rc != 0 ? " err=" + err : std::string()) +
                    " size=" + std::to_string(m.size) + " time=" + std::to_string(m.time) + " subject=" + m.subject +
                    " sender=" + m.sender + " to=" + m.to + " cc=" + m.cc + " body=" + m.body;
  for (size_t i = 0; i < m.names.size(); i++) out += " [" + m.names[i] + "=" + m.data[i] + "]";
  return out + "\n";
}

// A store of `folders` folders of `perFolder` messages each (texts that
// differ from message to message, every seventh with an attachment).
inline PstStore pstOfSize(int folders, int perFolder) {
  PstStore s;
  s.displayName = "Sized";
  for (int f = 0; f < folders; f++) {
    PstFolder folder;
    folder.name = "Folder " + std::to_string(f);
    for (int i = 0; i < perFolder; i++) {
      PstMessage m = pstMail(folder.name + " " + std::to_string(i), 1700000000 + i, "body of " + std::to_string(i));
      if (i % 7 == 0) m.attachments.push_back({"a" + std::to_string(i) + ".txt", "data " + std::to_string(i), 1, true, ""});
      folder.messages.push_back(m);
    }
    s.folders.push_back(folder);
  }
  return s;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The descriptors this process has open.
inline int openDescriptorCount() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (struct dirent* e = readdir(d))
    if (e->d_name[0] != '.') n++;
  closedir(d);
  return n - 1;
}

class PstFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("pst"));
    dir_ = scratch_.path();
    reg_set_root(dir_.c_str());
    reg_set_durable(0);
    setProgramFolder(dir_);
    useLog = true;
    // A child of the tests keeps their priority, so that a loaded machine
    // does not starve it past a deadline.
    setenv("TQV_PST_PRIORITY", "normal", 1);
    setPstProgramForTests(PSTREAD_PROGRAM);
    clearOutlookStoreCache();
  }
  void TearDown() override {
    stopPstChildren();
    setPstProgramForTests("");
    setPstDeadlinesForTests(0, 0);
    clearOutlookStoreCache();
    unsetenv("TQV_PST_PRIORITY");
    unsetenv("TQV_PST_FAULT");
    setProgramFolder("");
    reg_set_root(nullptr);
    scratch_.remove();
  }

  std::string pst(const std::string& name, const PstStore& s, PstWritten* w = nullptr) {
    std::string path = dir_ + "/" + name;
    std::string err;
    EXPECT_EQ(writePst(path, s, &err, w), 0) << err;
    return path;
  }
  void setPstFiles(const std::string& list) {
    ASSERT_EQ(
        SetRegValue(kIndexKey, OO_PST_FILES_VALUE, REG_SZ, list.c_str(), static_cast<uint32_t>(list.size() + 1), 0), 0);
  }
  // Runs a program with its output into a file: its exit status, or -1.
  int run(const std::vector<std::string>& argv, std::string* output = nullptr) {
    std::string out = dir_ + "/run.out";
    pid_t pid = tqvSpawn(argv, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir_, out, TqvSpawnOut::kTruncate);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (output != nullptr) *output = readFile(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string log() { return readFile(dir_ + "/temp/hwz.log"); }

  // A reader with the first store's folder `path` open.
  bool openFolder(OutlookReader& r, const std::string& path) {
    r.BeginStores();
    std::string store, id, name, p, fid, parent;
    if (r.NextStore(&store, &id) != 0 || r.BeginFolders() != 0) return false;
    while (r.NextFolder(&name, &p, &fid, &parent) == 0)
      if (p == path) return true;
    return false;
  }

  // Everything a walk of the stores of the setting gives, as text: each
  // store, each folder with its path and ids, the ids of its messages, and
  // each message as ReadMailById gives it in the listing's order (told
  // ahead with PrefetchMails when planned), then, with the last folder
  // open, every message again by its node id alone and every attachment by
  // its name.
  std::string walkText(bool planned) {
    std::string out;
    OutlookReader r;
    r.BeginStores();
    std::string store, storeId;
    while (r.NextStore(&store, &storeId) == 0) {
      out += "store " + store + " " + storeId + "\n";
      if (r.BeginFolders() != 0) continue;
      std::vector<std::string> all;
      std::vector<std::pair<std::string, std::string>> named;
      std::string name, path, id, parent, mid;
      bool any = false;
      while (r.NextFolder(&name, &path, &id, &parent) == 0) {
        any = true;
        out += "folder " + name + " " + path + " " + id + " " + parent + "\n";
        std::vector<std::string> ids;
        if (r.BeginMessages() == 0) {
          while (r.NextMessage(&mid) == 0) ids.push_back(mid);
          r.EndMessages();
        }
        if (planned) r.PrefetchMails(ids, 5);
        for (const std::string& m : ids) {
          OutlookMail mail;
          int rc = r.ReadMailById(m, &mail, 5);
          out += m + " " + mailText(rc, mail, r.GetErrorText());
          for (const std::string& n : mail.names) named.push_back({m, n});
          all.push_back(m);
        }
      }
      for (const std::string& m : any ? all : std::vector<std::string>()) {
        OutlookMail mail;
        int rc = r.ReadMailById(m, &mail, 5);
        out += "again " + m + " " + mailText(rc, mail, r.GetErrorText());
      }
      for (const auto& a : named) {
        std::string data;
        int rc = r.ReadAttachmentByName(a.first, a.second, &data);
        out += "attachment " + a.first + " " + a.second + " " + std::to_string(rc) + " " + data + "\n";
      }
      r.EndFolders();
    }
    r.EndStores();
    return out;
  }

  // The folders the reader lists in the first store of the setting:
  // path to the number of messages it lists there.
  std::map<std::string, size_t> readerFolders() {
    std::map<std::string, size_t> out;
    OutlookReader r;
    r.BeginStores();
    std::string store, storeId;
    if (r.NextStore(&store, &storeId) != 0 || r.BeginFolders() != 0) return out;
    std::string name, path, id, parent;
    while (r.NextFolder(&name, &path, &id, &parent) == 0) {
      size_t n = 0;
      if (r.BeginMessages() == 0) {
        std::string m;
        while (r.NextMessage(&m) == 0) n++;
        r.EndMessages();
      }
      out[path] = n;
    }
    r.EndFolders();
    r.EndStores();
    return out;
  }

  TqvScratchDir scratch_;
  std::string dir_;
};

#endif
