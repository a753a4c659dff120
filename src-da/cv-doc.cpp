/*
 * Gathers a document's text under a size cap, adds breaks only where none stands yet, and counts
 * decompressed bytes against a budget.
 */
#include "src-da/cv-doc.h"

void CvDoc::add(const char* s, size_t n) {
  if (full || n == 0) return;
  size_t room = text_max - text.size();
  if (n > room) {
    n = room;
    // Back off to the first byte of a character so the text stays UTF-8.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;
    // Set even when the cut leaves nothing to append, so no later, shorter piece can follow the
    // gap.
    full = true;
  }
  text.append(s, n);
}

namespace {

bool ends_in_space(const std::string& text) {
  return !text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n');
}

}  // namespace

void cv_word_break(std::string& text, char c) {
  if (!text.empty() && !ends_in_space(text)) text += c;
}

void CvDoc::gap() {
  if (!text.empty() && !ends_in_space(text)) add(" ", 1);
}

void CvDoc::line() {
  if (!text.empty() && text.back() != '\n') add("\n", 1);
}

bool CvDoc::take_inflated(int64_t n) {
  // Subtracting from the limit avoids the overflow that inflated + n could cause.
  if (n < 0 || n > inflate_max - inflated) {
    over_budget = true;
    return false;
  }
  inflated += n;
  return true;
}
