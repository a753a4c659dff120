// The table BOOKS (id, title, body) of an open kernel folder with five
// stored records whose titles are posted straight into the title index:
// apple, banana, apple, cherry and it's (record ids 0 to 4). The body is
// "b" in each; its words are not posted. Uses the public header only.
#ifndef TESTS_HWZL_API_HWZL_BOOKS_TABLE_H
#define TESTS_HWZL_API_HWZL_BOOKS_TABLE_H

#include <string>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_open_table.h"

class BooksTable : public OpenTable {
 protected:
  BooksTable() : OpenTable({{"id", "STRING PRIMARY"}, {"title", "STRING VERBATIM"}, {"body", "TEXT"}}, "BOOKS") {}

  // Call after the title index exists.
  void store_books() {
    const char* titles[] = {"apple", "banana", "apple", "cherry", "it's"};
    for (int i = 0; i < 5; i++) {
      std::string id = std::to_string(i + 1), title = titles[i], body = "b";
      char* values[] = {id.data(), title.data(), body.data()};
      int lengths[] = {(int)id.size(), (int)title.size(), (int)body.size()};
      ASSERT_EQ(ts_table_store_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
      ASSERT_EQ(ts_table_insert_internal_keyword(msg_, table_, (char*)"title", title.data(), i, nullptr, 0), 0)
          << msg_;
    }
  }
};

#endif
