// Undoing the spawn rules and the percent-encoding of the engine's vectors.
#include "modules/gateway-common/gw-args.h"

#include <errno.h>
#include <stdlib.h>

#include <set>

namespace {

// Turns the engine's argument vectors back into plain values and checks them. A composed entry is
// first split at its blanks and only then percent-decoded word by word, so an encoded blank stays
// inside its word; the resulting words can then be paired into options. The encoder is the
// counterpart, escaping the characters that the splitting and decoding treat specially.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte that stands for a blank inside a spawned entry; a real one in a value has to travel as
// %01.
constexpr char kSpawnBlank = '\x01';

}  // namespace

std::string gw_plain_entry(std::string_view entry) {
  if (entry == kGwNilEntry) return "";
  std::string out(entry);
  for (char& c : out)
    if (c == kSpawnBlank) c = ' ';
  return out;
}

bool gw_percent_decode(std::string_view word, std::string* out) {
  out->clear();
  out->reserve(word.size());
  for (size_t i = 0; i < word.size(); i++) {
    if (word[i] != '%') {
      out->push_back(word[i]);
      continue;
    }
    // Both digits must lie inside the word: "%41" gives "A", while "%4" is refused.
    if (i + 2 >= word.size()) return false;
    int hi = hex_digit(word[i + 1]), lo = hex_digit(word[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

std::string gw_percent_encode(std::string_view value, bool also_lines) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : value) {
    const bool line = c == '\t' || c == '\r' || c == '\n';
    if (c == '%' || c == ' ' || c == kSpawnBlank || (also_lines && line)) {
      out.push_back('%');
      out.push_back(kHex[(static_cast<unsigned char>(c) >> 4) & 15]);
      out.push_back(kHex[static_cast<unsigned char>(c) & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool gw_split_composed(std::string_view entry, std::vector<std::string>* words, std::string* err) {
  words->clear();
  if (entry.empty() || entry == kGwNilEntry) return true;
  size_t start = 0;
  // Runs one step past the end so that the last word is stored too. Two blanks in a row yield an
  // empty word between them, which keeps an empty option value in its place.
  for (size_t i = 0; i <= entry.size(); i++) {
    if (i < entry.size() && entry[i] != kSpawnBlank && entry[i] != ' ') continue;
    std::string word;
    if (!gw_percent_decode(entry.substr(start, i - start), &word)) {
      *err = "bad percent sign in argument word " + std::to_string(words->size() + 1) + ".";
      return false;
    }
    words->push_back(std::move(word));
    start = i + 1;
  }
  return true;
}

bool gw_option_pairs(const std::vector<std::string>& words, const std::vector<std::string>& names,
                     std::map<std::string, std::string>* out, std::string* err) {
  out->clear();
  if (words.size() % 2 != 0) {
    *err = "option without a value.";
    return false;
  }
  // The names are both the allowed and the required options: an unknown, repeated or absent one
  // fails the call.
  const std::set<std::string> known(names.begin(), names.end());
  for (size_t i = 0; i < words.size(); i += 2) {
    const std::string& name = words[i];
    if (name.size() < 2 || name[0] != '-' || known.count(name.substr(1)) == 0) {
      *err = "unknown option '" + name.substr(0, 32) + "'.";
      return false;
    }
    if (!out->emplace(name.substr(1), words[i + 1]).second) {
      *err = "option '" + name + "' given twice.";
      return false;
    }
  }
  for (const std::string& n : names) {
    if (out->count(n) == 0) {
      *err = "option '-" + n + "' missing.";
      return false;
    }
  }
  return true;
}

bool gw_parse_int(std::string_view text, long long min, long long max, long long* out) {
  // Twenty characters hold a sign and the 19 digits of the largest values.
  if (text.empty() || text.size() > 20) return false;
  std::string s(text);
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size()) return false;
  // Checked by hand because strtoll would skip leading white space and stop quietly at the first
  // other character.
  for (size_t j = i; j < s.size(); j++)
    if (s[j] < '0' || s[j] > '9') return false;
  // strtoll reports overflow only through errno, so an old value must be cleared first; twenty
  // nines pass the length test and are caught this way.
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(s.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}
