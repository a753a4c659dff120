// The update server's answers to TQV-U: the update check and the file list.
//
// List answer (one text, fields separated by tabs):
//   <not read> TAB <new version> TAB <name> TAB <size> TAB <name> ...
// optionally followed, anywhere after the second tab, by "__LOG__" and the
// update notes up to the end. The names are relative paths with "\" (the
// update's own two files, update.manifest and update.sig, without a
// folder). Each size is the decimal number at the start of its piece.
//
// Invariants: the parsers are pure functions of their text, read nothing
// past it and never fail on hostile input (they are fuzzed); sizes are read
// in 64 bits and saturate rather than wrap, so a size past any cap is seen
// as such.
#ifndef UPDATE_UP_LIST_H
#define UPDATE_UP_LIST_H

#include <stdint.h>

#include <string>
#include <vector>

// The notes marker of the list answer.
constexpr char kNotesMarker[] = "__LOG__";

// True only for the check answer "NOP\r\n" exactly: no update.
bool isNoUpdateAnswer(const char* body, size_t length);

struct UpdateListAnswer {
  std::string version;  // between the first two tabs
  std::string rest;     // everything after the second tab
  // Where "__LOG__" begins in rest, npos without it; the notes are the
  // text after the marker.
  size_t notesAt = std::string::npos;
  std::string notes() const;
  // The list part once the notes have been taken out: rest up to the marker.
  std::string listWithoutNotes() const;
};

// Splits the answer; false when it lacks its two tabs.
bool splitListAnswer(const std::string& body, UpdateListAnswer* out);

// One listed file.
struct UpdateFileEntry {
  std::string listed;  // as received; sent back unchanged as FILE
  int64_t size = 0;
  bool hasFolder = false;
  std::string folder;  // before the last "\" (at index 1 or later)
  std::string file;    // after it, or the whole name
};

// The leading decimal number of a piece: leading blanks and a sign are
// taken, anything after the digits ignored, no digits give 0; saturates at
// the 64-bit bounds.
int64_t parseListedSize(const std::string& piece);

// The pairs of the list text, in order (empty pieces dropped, a last piece
// without its size ignored).
std::vector<UpdateFileEntry> parseUpdateList(const std::string& text);

// The notes file's text: the template before "__UPDATE_INFO__", the notes,
// the template after the marker; false when the template lacks the marker.
constexpr char kNotesTemplateMarker[] = "__UPDATE_INFO__";
bool buildUpdateNotes(const std::string& templ, const std::string& notes, std::string* out);

#endif
