// A volume with the kernel's storage-file pool on which tests define
// tables and open them with their schema loaded.
#ifndef TESTS_SRC_TS_TS_FTBL_TABLE_FIXTURE_H
#define TESTS_SRC_TS_TS_FTBL_TABLE_FIXTURE_H

#include <string>
#include <vector>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-ftab.h"
#include "src-ts/ts-ftbl0.h"
#include "tests/src-ts/ts-sfile_fixture.h"

struct FieldDef {
  const char* name;
  const char* type;
};

// One constraint's words, written as texts and numbers.
struct ConsWord {
  ConsWord(const char* t) { w.text = t; }
  ConsWord(int n) { w.number = n; }
  T_CONSTRAINT_WORD w;
};
using ConsDef = std::vector<ConsWord>;

// The words of a constraint, padded to the words a parsed one has.
inline std::vector<T_CONSTRAINT_WORD> cons_words(const ConsDef& d) {
  std::vector<T_CONSTRAINT_WORD> out(CONSTRAINT_DEF_WORDS);
  for (size_t i = 0; i < d.size() && i < out.size(); i++) out[i] = d[i].w;
  return out;
}

// A definition's fields and constraints as the definers take them.
struct TableDefArgs {
  TableDefArgs(const std::vector<FieldDef>& fields, const std::vector<ConsDef>& constraints) {
    for (const FieldDef& f : fields) {
      names.push_back(f.name);
      types.push_back(f.type);
    }
    for (const ConsDef& c : constraints) words.push_back(cons_words(c));
    for (const auto& w : words) defs.push_back(w.data());
  }
  int field_count() const { return (int)names.size(); }
  int constraint_count() const { return (int)defs.size(); }
  std::vector<const char*> names, types;
  std::vector<std::vector<T_CONSTRAINT_WORD>> words;
  std::vector<const T_CONSTRAINT_WORD*> defs;
};

class TableFiles : public StorageFiles {
 protected:
  void TearDown() override {
    close_table();
    StorageFiles::TearDown();
  }
  // Defines a table; its file number goes to file_no_.
  int define(const char* name, const std::vector<FieldDef>& fields, const std::vector<ConsDef>& constraints = {}) {
    TableDefArgs a(fields, constraints);
    int no = -1;
    int r = ftbl_define_table(session_, vol_, -1, name, nullptr, a.names.data(), a.types.data(), a.field_count(),
                              a.defs.data(), a.constraint_count(), &no);
    if (r == 0) file_no_ = no;
    return r;
  }
  T_FILE_ENTRY entry(int file_no) {
    T_FILE_ENTRY e = {};
    EXPECT_EQ(disk_file_entry_io(&disk_, session_, &e, file_no, 0), 0) << msg_;
    return e;
  }
  // Acquires the table and loads its schema; table_ stays held (also when
  // the load fails) until close_table.
  int open_table(const char* name) {
    table_ = aclb_acquire(session_, vol_, name);
    if (table_ == nullptr) return -1;
    return ftbl_load_schema(table_, session_, name);
  }
  void close_table() {
    if (table_ == nullptr) return;
    ftbl_release_schema(table_, session_);
    aclb_release(session_, table_);
    table_ = nullptr;
  }
  C_TABLE_SCHEMA* schema() { return ftbl_schema(table_); }

  int file_no_ = -1;
  C_STORAGE_FILE* table_ = nullptr;
};

#endif
