// Parameter lists (see gw-lists.h).
#include "client/gateways/gw-lists.h"

#include <string.h>

namespace {

void add(std::vector<GwItem>* out, const std::string& text, bool secret = false) { out->push_back({text, secret}); }

void add_all(std::vector<GwItem>* out, const std::vector<std::string>& texts) {
  for (const std::string& t : texts) add(out, t);
}

}  // namespace

// Runs of blanks count as one separator, and the length test drops the empty word a trailing blank
// would give: "c1  T " yields "c1" and "T".
std::vector<std::string> gw_words(const char* symbols) {
  std::vector<std::string> words;
  const char* p = symbols;
  while (*p) {
    while (*p == ' ') p++;
    const char* end = p;
    while (*end && *end != ' ') end++;
    if (end > p) words.emplace_back(p, (size_t)(end - p));
    p = end;
  }
  return words;
}

// Symbols match exactly, case included. On -1, out still holds the items built before the unknown
// symbol, so a caller must not use it.
int gw_list_items(const char* symbols, const GwListValues& v, bool program, std::vector<GwItem>* out) {
  out->clear();
  for (const std::string& sym : gw_words(symbols)) {
    if (sym.size() == 2 && sym[0] == 'c' && sym[1] >= '1' && sym[1] <= '4') {
      // For "c3" this gives '3' - '1' = 2, the one index marked secret.
      int i = sym[1] - '1';
      add(out, v.c[i], i == 2);
    } else if (sym == "o") {
      add(out, v.o);
    } else if (sym == "s") {
      add(out, v.s);
    } else if (sym == "H") {
      add(out, v.H);
    } else if (sym == "P") {
      add(out, v.P);
    } else if (sym == "L") {
      add(out, v.L);
    } else if (sym == "T") {
      add(out, v.T);
    } else if (sym == "G") {
      add(out, v.G);
    } else if (sym == "X" || sym == "O") {
      add(out, v.X);
    } else if (sym == "V") {
      add(out, v.V);
    } else if (sym == "LN") {
      add(out, program ? v.LC : v.LN);
    } else if (sym == "CN") {
      add(out, program ? v.CC : v.CN);
    } else if (sym == "LC") {
      add(out, v.LC);
    } else if (sym == "CC") {
      add(out, v.CC);
    } else if (sym == "M") {
      add(out, v.M);
    } else if (sym == "TL") {
      add(out, v.TL);
    } else if (sym == "D") {
      add(out, v.D);
    } else if (sym == "S") {
      add(out, v.S);
    } else if (sym == "F") {
      add(out, v.F);
    } else if (sym == "Nk") {
      // Counts are taken from their own fields, not from the group sizes, so whoever fills the
      // values keeps them in step: nk = 2 goes with six texts in key_groups.
      add(out, std::to_string(v.nk));
    } else if (sym == "Nv") {
      add(out, std::to_string(v.nv));
    } else if (sym == "Nf") {
      add(out, std::to_string(v.nf));
    } else if (sym == "Kg") {
      add_all(out, v.key_groups);
    } else if (sym == "Vg") {
      add_all(out, v.view_groups);
    } else if (sym == "Fg") {
      add_all(out, v.field_groups);
    } else if (sym == "Eg") {
      add_all(out, v.exchange);
    } else {
      return -1;
    }
  }
  return 0;
}

void GwProgramArgs::add_items(const std::vector<GwItem>& items) {
  for (const GwItem& i : items) {
    // The placeholder keeps the secret's position, so later arguments do not shift. There is one
    // secret slot; a second secret item would replace the first.
    if (i.secret) {
      set_secret(i.text);
      argv.push_back(GW_SECRET_ENTRY);
    } else {
      argv.push_back(i.text);
    }
  }
}

// Encodes in one pass, so the percent signs it adds are not encoded again: "a b" becomes "a%20b",
// and a literal "%20" becomes "%2520", which decodes back to itself.
std::string gw_percent_encode(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    if (ch == '%')
      out += "%25";
    else if (ch == ' ')
      out += "%20";
    else if (ch == 1)
      out += "%01";
    else
      out += ch;
  }
  return out;
}

// Drops the secret flag: the lines carry the password's own text, not the placeholder.
std::vector<std::string> gw_item_lines(const std::vector<GwItem>& items) {
  std::vector<std::string> lines;
  lines.reserve(items.size());
  for (const GwItem& i : items) lines.push_back(i.text);
  return lines;
}
