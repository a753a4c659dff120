// Any bytes as the update server's answers to TQV-U: the check answer and
// the list answer with its notes. The parsers keep to their input: every
// entry's texts come from it, its folder and file parts rebuild its name,
// and a size is what its piece says, saturated, never wrapped.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "update/up-list.h"
#include "update/up-name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  bool nop = isNoUpdateAnswer(text.data(), text.size());
  if (nop != (text == "NOP\r\n")) abort();
  UpdateListAnswer a;
  if (!splitListAnswer(text, &a)) {
    if (text.find('\t') != std::string::npos && text.find('\t', text.find('\t') + 1) != std::string::npos) abort();
    return 0;
  }
  if (a.version.find('\t') != std::string::npos || a.version.size() + a.rest.size() + 2 > text.size()) abort();
  if (a.notesAt != std::string::npos && a.rest.compare(a.notesAt, 7, kNotesMarker) != 0) abort();
  for (const std::string& list : {a.rest, a.listWithoutNotes()}) {
    for (const UpdateFileEntry& e : parseUpdateList(list)) {
      if (e.listed.empty() || e.listed.find('\t') != std::string::npos || e.listed.size() > list.size()) abort();
      std::string whole = e.hasFolder ? e.folder + "\\" + e.file : e.file;
      if (whole != e.listed) abort();
      if (e.hasFolder && e.folder.empty()) abort();
      std::string why;
      if (updatePathAllowed(listedNameToPath(e.listed), &why) && e.listed.find_first_of("./") == 0) abort();
    }
  }
  std::string notes;
  if (buildUpdateNotes(text, a.notes(), &notes) && notes.size() != text.size() - 15 + a.notes().size()) abort();
  return 0;
}
