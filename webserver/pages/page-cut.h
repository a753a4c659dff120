// Shortening of display texts (titles, summaries, names, folders) to a byte
// limit, on the pages' double-byte text: a byte of 0x80 or more starts a
// two-byte character, every other byte is one character.
//
// Invariants:
// - No operation reads outside its text: every scan is bounded by the
//   text's length, and a marker or tag is recognised only when all its bytes
//   lie inside the text.
// - cutHighlightedText and cutBoldText never end a cut on a lead byte and
//   never cut inside a highlighted word; a marker or tag costs at most one
//   byte of the limit. A scan that would run past the text gives the text.
// - Folders split at "/", the file system's separator.
// - No cut splits a numeric marker of a display copy (page-text.h).
#ifndef WEBSERVER_PAGES_PAGE_CUT_H
#define WEBSERVER_PAGES_PAGE_CUT_H

#include <string>
#include <string_view>

// The kind of each byte of one text of at most kClassifierText bytes.
class CharClassifier {
 public:
  static constexpr int kClassifierText = 259;
  enum Type { kOther = 0, kBlank = 2, kDigit = 3, kLetter = 4, kHangul = 5, kHanja = 6, kSymbol = 7 };
  enum Part { kSingle = 0, kLead = 1, kTrail = 2 };

  // Classifies the first kClassifierText bytes of the text; 0.
  int classify(std::string_view text);
  // Characters of the type, or -1 before the first classify.
  int countOfType(int type) const;
  // The type or part at a byte index 0-259 (0 outside).
  int typeAt(int index) const;
  int partAt(int index) const;
  // kTrail when the text ends with a lead byte whose trail is missing.
  int partAfterEnd() const;

 private:
  void analyse();

  bool loaded_ = false;
  int length_ = 0;
  unsigned char text_[kClassifierText + 1] = {};
  int type_[kClassifierText + 1] = {};
  int part_[kClassifierText + 1] = {};
  int counts_[8] = {};
};

// The text before the last "/"; the whole text when it has none.
std::string getFolderPart(std::string_view path);
// The text after the last "/"; the whole text when it has none.
std::string getNamePart(std::string_view path);
// 0 and the text before the last "/" ("" without one) in the zero-filled
// buffer; -1 and "path buffer is too small.(C2938)\n" in errbuf when the
// size is smaller than the path's length.
int copyFolderPart(char* errbuf, std::string_view path, char* buffer, int size);
// The text cut to limit visible bytes with "...." after a cut; markers
// cost one byte each and a highlighted word is never cut.
std::string cutHighlightedText(std::string_view text, int limit);
// The same with the shared search server's "<b>"/"</b>", which cost nothing.
std::string cutBoldText(std::string_view text, int limit);
// The path's folder, shortened in the middle with "..." to about limit
// bytes; the folder of a file in "/" is "/".
std::string shortenFolderPath(std::string_view path, int limit);
// The first limit bytes and "...." when the text is longer; no double-byte care.
std::string cutText(std::string_view text, int limit);
// When longer than limit (3 or more): the first 24 bytes, "...", and the
// last limit - 3 bytes; no double-byte care.
std::string cutMiddle(std::string_view text, int limit);
// Whether a highlight marker (either) starts at offset `at` of the text,
// with at least 12 bytes between at and end.
bool isMarkerAt(std::string_view text, size_t at, size_t end);

// The bytes of the character at `at`: a numeric marker of a display copy
// (page-text.h) is one character, a byte of 0x80 or more leads two bytes,
// any other byte is one.
size_t characterLength(std::string_view text, size_t at);
// The length of the longest prefix of the first n bytes that ends on a
// character boundary (n itself when one falls there).
size_t characterBoundary(std::string_view text, size_t n);

#endif
