// The fixture of the record writers' tests: a real local link with the
// client schema's volumes file, mail and hist, an indexed folder "files"
// (with "files/excluded" excluded and the extension TMP refused) in the
// file indexer's hooks, the filter daemon on demand, and readers of the
// records and of the indexing log.
#ifndef TESTS_INDEXER_TABLES_IX_TABLES_FIXTURE_H
#define TESTS_INDEXER_TABLES_IX_TABLES_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "indexer/ix-control.h"
#include "indexer/ix-extract.h"
#include "indexer/ix-file-indexer.h"
#include "indexer/iz-log.h"
#include "indexer/iz-path.h"
#include "indexer/ts-engine.h"
#include "indexer/ts-manager.h"
#include "indexer/ts-schema.h"
#include "sys/sy-clock.h"
#include "tests/hwzm-api/hwzm_fixture.h"

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline const std::string kKorean = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4";  // 한국어

class IndexTables : public LocalLink {
 protected:
  std::string more_conf() override {
    return volume_conf("file") + volume_conf("mail") + volume_conf("hist") + "CREATE_VOLUME_BY_FORCE = NO\n";
  }
  void SetUp() override {
    LocalLink::SetUp();
    if (HasFatalFailure()) return;
    // The passes here run outside the indexing threads: a test before this
    // one in the same process that finalised indexing left its stop asked
    // for, which would end them at their first checkpoint.
    ASSERT_EQ(resetIndexingControlForTests(), 0) << "an indexing thread still runs";
    setProgramFolder(dir_);
    useLog = true;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setEngineLinkForTests(link_);
    for (const std::string& script : builtInCreateScripts('c')) {
      char err[VRXC_ERROR_BUFFER_SIZE] = "";
      ASSERT_EQ(TS_RunScript(err, nullptr, script.c_str()), 0) << err;
    }
    // The hooks a host bound (once a process) are put back at the end, so
    // that a host started after this test indexes as the first one did.
    hooksBefore_ = fileIndexerHooks();
    root_ = dir_ + "/files";
    mkdir(root_.c_str(), 0700);
    mkdir((root_ + "/excluded").c_str(), 0700);
    FileIndexerHooks h = defaultFileIndexerHooks();
    std::string root = root_;
    h.folderCount = [] { return 1; };
    h.folderAt = [root](int i, std::string& out) {
      if (i != 0) return 1;
      out = root;
      return 0;
    };
    h.folderIncluded = [root](const std::string& p) { return isPathUnderFolder(root, p); };
    h.folderExcluded = [root](const std::string& p) { return isPathUnderFolder(root + "/excluded", p); };
    h.extIncluded = [](const std::string&) { return true; };
    h.extExcluded = [](const std::string& e) { return e == "TMP"; };
    h.fileType = [](const std::string& e) {
      if (e == "TXT" || e == "HTML" || e == "DOC" || e == "DOCX" || e == "XML" || e == "HWP" || e == "PDF") {
        return std::string("0");
      }
      if (e == "JPG") return std::string("1");
      return std::string("4");
    };
    setFileIndexerHooks(h);
  }
  void TearDown() override {
    set_.CloseAll();
    rt_.CloseAll();
    finalizeTxf(err_);
    tsSetEngineCalls(nullptr);
    setFileIndexerHooks(hooksBefore_);
    setEngineLinkForTests(nullptr);
    sy_clock_set_speed(1);
    setProgramFolder("");
    unsetenv("XDG_RUNTIME_DIR");
    LocalLink::TearDown();
  }

  // The filter daemon as the installation's TQV-F, or none.
  void withFilter(bool on) {
    finalizeTxf(err_);
    std::string program = dir_ + "/TQV-F";
    if (on) {
      write(program, "#!/bin/sh\nexec '" + std::string(TQVF_PROGRAM) + "' \"$1\" 0 \"$3\" \"$4\"\n");
      chmod(program.c_str(), 0755);
    } else {
      unlink(program.c_str());
    }
    ASSERT_EQ(initTxf(err_), 0) << err_;
  }

  std::string file(const std::string& name, const std::string& bytes, time_t mtime = 1700000000) {
    std::string p = root_ + "/" + name;
    write(p, bytes);
    struct utimbuf t = {mtime, mtime};
    utime(p.c_str(), &t);
    return p;
  }

  // The records of a key in a table: field values by name.
  std::vector<std::map<std::string, std::string>> recordsIn(int volumeId, int tableId, const std::string& key,
                                                            const std::vector<std::string>& fields) {
    std::vector<std::map<std::string, std::string>> out;
    TS_Manager* t = set_.GetTable(volumeId, tableId);
    if (t == nullptr) return out;
    std::vector<int> ids;
    int filled = 0, total = 0;
    t->SelectAll(ids, &filled, &total, 0, 0, keyExpression(key.c_str()).c_str(), "");
    std::string list;
    for (const std::string& f : fields) list += (list.empty() ? "" : " ") + f;
    t->BindField(list.c_str());
    for (int id : ids) {
      std::vector<char*> v(fields.size(), nullptr);
      std::vector<int> n(fields.size(), 0);
      if (t->GetByID(id, v.data(), n.data()) != 0) continue;
      std::map<std::string, std::string> r;
      for (size_t i = 0; i < fields.size(); i++) r[fields[i]] = v[i] != nullptr ? std::string(v[i], n[i]) : "";
      out.push_back(r);
    }
    return out;
  }
  // Every record of the table made older than any pass to come.
  void ageRecords(int volumeId, int tableId) {
    TS_Manager* t = set_.GetTable(volumeId, tableId);
    ASSERT_NE(t, nullptr);
    std::string old = "20000101000000";
    char* v[1] = {old.data()};
    int n[1] = {14};
    int updated = 0;
    ASSERT_EQ(t->BindField("REC_TIME"), 0);
    t->UpdateByExpr("REC_TIME > 20000101000000", v, n, &updated);
  }
  std::string log() { return readAll(dir_ + "/temp/hwz.log"); }

  std::string root_;
  // The defaults until SetUp reads the bound ones: a set-up that fails
  // early still puts back hooks that index.
  FileIndexerHooks hooksBefore_ = defaultFileIndexerHooks();
  char err_[EXTRACT_ERRBUF_SIZE] = "";
  TS_TableSet set_, rt_;
};

#endif
