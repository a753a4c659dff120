// Reading the argument vectors the engine hands a gateway program.
//
// The engine starts a program through its spawn call, which rewrites every
// entry on the way: a blank inside an entry becomes the byte 0x01 and an
// empty entry becomes "(nil)". A plain entry is one value; undoing those two
// rules gives it back. A composed entry (the crawler options, the joined
// field lists) holds several words joined by blanks, and each value in it
// was percent-encoded before composing ("%" as "%25", blank as "%20", 0x01
// as "%01"), so a value can hold a blank without splitting or adding an
// option: the entry is split at 0x01 and every word decoded.
//
// Invariants: decoding never reads past the entry; a "%" not followed by
// two hexadecimal digits is an error, never passed through; a word may
// decode to the empty text (two separators in a row).
#ifndef MODULES_GATEWAY_COMMON_GW_ARGS_H
#define MODULES_GATEWAY_COMMON_GW_ARGS_H

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The spawn call's mark of an empty entry.
inline constexpr std::string_view kGwNilEntry = "(nil)";
// What stands in a vector where the password was: its value is on fd 3.
inline constexpr std::string_view kGwSecretEntry = "(fd3)";

// A plain entry as the engine meant it: "(nil)" is empty, 0x01 a blank.
std::string gw_plain_entry(std::string_view entry);

// Decodes one percent-encoded word into out; false for a "%" without two
// hexadecimal digits after it.
bool gw_percent_decode(std::string_view word, std::string* out);

// The engine's encoding of a value before composing: "%", blank and 0x01
// as "%25", "%20", "%01"; with also_lines, tab, CR and LF too (for values
// kept in lines of our own).
std::string gw_percent_encode(std::string_view value, bool also_lines = false);

// Splits a composed entry at 0x01 (a blank too, should one reach us) and
// decodes each word. "(nil)" and the empty entry give no words. False
// with the reason in err for a word that does not decode.
bool gw_split_composed(std::string_view entry, std::vector<std::string>* words, std::string* err);

// Reads words as "-name value" pairs. Every name must be one of names, none
// may repeat and every one of names must be given; false with the reason.
bool gw_option_pairs(const std::vector<std::string>& words, const std::vector<std::string>& names,
                     std::map<std::string, std::string>* out, std::string* err);

// A decimal integer from min to max, the whole text (a sign allowed); false
// for anything else.
bool gw_parse_int(std::string_view text, long long min, long long max, long long* out);

#endif
