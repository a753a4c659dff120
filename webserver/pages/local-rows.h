// The local result lists of the results page, which the external view's
// local page runs too: one list's table, volume, filters and fields, the
// row builder that turns a fetched item into its cells, and the item as
// the builder reads it.
//
// Invariant: a row builder gives the cells of the results page's columns
// (ListRow's fields by name, a missing field the empty text); the html
// cells among them are escaped by the builder (search-page.h names them),
// keys for actions are obscured, display copies converted (page-text.h).
#ifndef WEBSERVER_PAGES_LOCAL_ROWS_H
#define WEBSERVER_PAGES_LOCAL_ROWS_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

// One item's fields by name, and what its row builder needs of the page.
struct ListRow {
  int32_t id = 0;
  std::map<std::string, std::string> f;
  int uploadFlag = -1;
  int32_t viewImageMode = 0;
  const std::string& operator[](const char* name) const {
    static const std::string none;
    auto it = f.find(name);
    return it == f.end() ? none : it->second;
  }
};

using RowBuilder = std::vector<std::string> (*)(const ListRow&);

enum WordOrder { kUiFirst, kSearchFirst, kReturnedFirst };
enum FolderFilter { kSearchFolder, kWebUrl, kMailFolder };

struct LocalList {
  int code;
  const char* word;
  int (*ownSwitch)();  // besides isFileIndexOn for the file categories
  bool fileCategory;
  int volume, table;
  const char* mediaType;
  int previewType;
  int bodyNumber;
  bool extensionFilter;
  FolderFilter folder;
  int filter;  // 0 none, 1 type "2", 2 chat_user as second condition
  bool facets;  // extension facet
  const char* fields;
  int columns;
  WordOrder words;
  RowBuilder build;
};

// The list of a category code 1-8 (another code gives the documents').
const LocalList& localList(int code);

#endif
