// Fuzz program of the Outlook Express store file reader: a store held in
// memory is opened (signature, header and the whole index walk), and its
// first entries are read whole and by their records, with the message
// text, the item 0x08 text and the time.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "indexer/mail/ml-dbx-file.h"

namespace {
// Entries read of one input, so that a large count stays quick.
constexpr int kEntriesRead = 32;
constexpr int kTextLimit = 1 << 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (4 << 20)) return 0;
  DbxFile* f = dbx_open_memory(data, size);
  if (f == nullptr) return 0;
  for (int i = 0; i < f->count && i < kEntriesRead; i++) {
    DbxItem* item = dbx_get(f, i, kDbxWithText);
    if (item) dbx_free_item(item);
    int32_t id = 0;
    std::string text, eight;
    DbxFileTime t;
    if (dbx_read_message_info(f, f->offsets[static_cast<size_t>(i)], &id, &text, kTextLimit, &eight, &t))
      dbx_filetime_to_time(t, nullptr);
  }
  dbx_close_file(f);
  return 0;
}
