// The fixture of the Outlook Express indexer's tests: a real local link
// with the client schema's volumes (tests/indexer-tables/ix-tables-fixture.h),
// a store folder of writer-made stores named by OE_STORE_ROOT in a registry
// of the test's own, every folder included (I15 ":ALL") and TZ pinned to
// Asia/Seoul; helpers to write Folders.dbx and stores (a store's code page
// 949 name is written to disk in UTF-8, as the file system holds it), to
// build messages, and to read the MAIL records of a box.
#ifndef TESTS_INDEXER_MAIL_OE_FIXTURE_H
#define TESTS_INDEXER_MAIL_OE_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/ix-control.h"
#include "indexer/ix-settings.h"
#include "indexer/ix-sources.h"
#include "indexer/mail/ml-dbx-root.h"
#include "indexer/mail/ml-oe-index.h"
#include "platform/registry/reg-store.h"
#include "tests/indexer-mail/dbx-writer.h"
#include "tests/indexer-tables/ix-tables-fixture.h"
#include "tests/sys/sy-iconv_fixture.h"

namespace oetest {

inline std::string base64(const std::string& in) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
    if (out.size() % 77 == 76) out += "\n";
  }
  return out;
}

struct Attachment {
  std::string type, name, bytes;
};

// A message as Outlook Express stores it: the subject in KS C 5601
// (EUC-KR) as an encoded word, a plain body in that code page too.
inline std::string mime(const std::string& subjectUtf8, const std::string& bodyUtf8,
                        const std::vector<Attachment>& attachments = {}) {
  std::string head = "From: \"Kim\" <kim@example.com>\nTo: lee@example.com\nSubject: =?ks_c_5601-1987?B?" +
                     base64(cp949(subjectUtf8)) + "?=\nDate: Mon, 12 Jan 2004 10:00:00 +0000\nMIME-Version: 1.0\n";
  if (attachments.empty())
    return head + "Content-Type: text/plain; charset=ks_c_5601-1987\n\n" + cp949(bodyUtf8) + "\n";
  std::string out = head + "Content-Type: multipart/mixed; boundary=\"B\"\n\n--B\nContent-Type: text/plain; "
                           "charset=ks_c_5601-1987\n\n" + cp949(bodyUtf8) + "\n";
  for (const Attachment& a : attachments)
    out += "--B\nContent-Type: " + a.type + "\nContent-Transfer-Encoding: base64\nContent-Disposition: attachment; "
           "filename=\"" + a.name + "\"\n\n" + base64(a.bytes) + "\n";
  return out + "--B--\n";
}

class OeIndex : public IndexTables {
 protected:
  void SetUp() override {
    setenv("TZ", "Asia/Seoul", 1);
    tzset();
    IndexTables::SetUp();
    if (HasFatalFailure()) return;
    reg_set_root(dir_.c_str());
    reg_set_durable(0);
    store_ = dir_ + "/oe";
    mkdir(store_.c_str(), 0700);
    setRoot(store_);
    resetIndexSettings();
    setLists({":ALL"}, {});
    FileIndexerHooks h = fileIndexerHooks();
    h.fileType = [](const std::string& e) {
      if (e == "DOCX" || e == "TXT") return std::string("0");
      if (e == "JPG") return std::string("1");
      return std::string("4");
    };
    setFileIndexerHooks(h);
  }
  void TearDown() override {
    setStartIndexingMail(false);
    resetIndexSettings();
    reg_set_root(nullptr);
    IndexTables::TearDown();
  }

  void setRoot(const std::string& root) {
    char msg[REG_MSG_SIZE] = "";
    ASSERT_EQ(reg_set_value(msg, REG_HKLM, kIndexKey, OE_STORE_ROOT_VALUE, REG_SZ, root.c_str(),
                            static_cast<uint32_t>(root.size() + 1)),
              0)
        << msg;
  }
  void setLists(const std::vector<std::string>& include, const std::vector<std::string>& exclude, int bodyKb = 100) {
    std::lock_guard<std::recursive_timed_mutex> hold(settingsLock());
    indexSettings().oeFolderList = include;
    indexSettings().noOeFolderList = exclude;
    indexSettings().textSizeLimitToIndex = bodyKb;
  }
  // Folders.dbx of these folders (names in UTF-8; written code page 949).
  void folders(std::vector<dbxw::Folder> list) {
    for (dbxw::Folder& f : list) {
      f.name = cp949(f.name);
      f.storeFile = cp949(f.storeFile);
    }
    write(store_ + "/Folders.dbx", dbxw::folderStore(list));
  }
  // A store file, its name given in UTF-8; its path on disk.
  std::string store(const std::string& name, const std::vector<dbxw::Message>& messages,
                    std::vector<int32_t>* offsets = nullptr) {
    std::string path = store_ + "/" + name;
    write(path, dbxw::messageStore(messages, offsets));
    return path;
  }

  // The message records of a box (code page 949 name): KEY to fields.
  std::map<std::string, std::map<std::string, std::string>> box(const std::string& name,
                                                                const std::vector<std::string>& fields = {"M_ID"}) {
    return where("M_BOX_ID = '" + escaped(name) + "' AND M_TYPE = 'E' AND TYPE = '0'", fields);
  }
  // The attachment records of a message: KEY to fields.
  std::map<std::string, std::map<std::string, std::string>> attachments(const std::string& mailKey,
                                                                        const std::vector<std::string>& fields = {}) {
    return where("A_MAIL_KEY = '" + escaped(mailKey) + "'", fields);
  }
  std::map<std::string, std::map<std::string, std::string>> where(const std::string& expr,
                                                                  std::vector<std::string> fields) {
    std::map<std::string, std::map<std::string, std::string>> out;
    TS_Manager* t = set_.GetTable(HWZI_VOLUME_MAIL, HWZI_TABLE_MAIL);
    if (t == nullptr) return out;
    std::vector<int> ids;
    int filled = 0, total = 0;
    t->SelectAll(ids, &filled, &total, 0, 0, expr.c_str(), "");
    fields.insert(fields.begin(), "KEY");
    std::string list;
    for (const std::string& f : fields) list += (list.empty() ? "" : " ") + f;
    t->BindField(list.c_str());
    for (int id : ids) {
      std::vector<char*> v(fields.size(), nullptr);
      std::vector<int> n(fields.size(), 0);
      if (t->GetByID(id, v.data(), n.data()) != 0) continue;
      std::map<std::string, std::string> r;
      for (size_t i = 1; i < fields.size(); i++) r[fields[i]] = v[i] ? std::string(v[i], n[i]) : "";
      out[std::string(v[0], n[0])] = r;
    }
    return out;
  }
  static std::string escaped(const std::string& v) {
    std::string out;
    escapeQueryLiteral(v.c_str(), out);
    return out;
  }
  int sync(const std::set<std::string>& paths, int mode = kIndexModeBulk) {
    return syncOutlookExpressStores(mode == kIndexModeBulk ? set_ : rt_, paths, mode);
  }
  static int count(const std::string& text, const std::string& piece) {
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  }
  void clearLog() { unlink((dir_ + "/temp/hwz.log").c_str()); }

  std::string store_;
};

}  // namespace oetest

#endif
