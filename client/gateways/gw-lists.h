// Parameter lists: what a command hands an agent (one request-file line a
// value) or a module program (one argument a value), built from a list of
// symbols in the family table.
//
// Symbols: c1..c4 connection texts; o the ON text; s the closing text; H, P
// the engine's address; L the data location; T table; G gateway; X and O
// the outside table; V volume; LN, CN language and charset names (agent
// lines; program arguments carry the codes LC, CC in their place); LC, CC
// the codes always; M LIMIT; TL TIMELIMIT; D the HANDLING text; S the
// SELECT text; F the buffered import's step file; Nk, Nv, Nf the key, view
// and field counts; Kg, Vg, Fg the key groups (field, source, column), view
// groups (field text, source) and field groups (right name, format name,
// left name); Eg the six EXCHANGE notification texts.
//
// Invariants: c3, the password, is the one secret item: a program never
// sees it among its arguments (its entry reads "(fd3)" and its value goes
// to fd 3), an agent reads it from its private request file.
#ifndef CLIENT_GATEWAYS_GW_LISTS_H
#define CLIENT_GATEWAYS_GW_LISTS_H

#include <string>
#include <vector>

struct GwListValues {
  std::string c[4];
  std::string o, s, H, P, L, T, G, X, V, LN, CN, LC, CC, M, TL, D, S, F;
  std::vector<std::string> key_groups, view_groups, field_groups, exchange;  // flattened groups
  int nk = 0, nv = 0, nf = 0;
};

struct GwItem {
  std::string text;
  bool secret;
};

// The items of the blank-separated list symbols, in order. program: LN and CN give the codes. A symbol
// outside the list above is a fault of the table: -1.
int gw_list_items(const char* symbols, const GwListValues& v, bool program, std::vector<GwItem>* out);

// A program's arguments and the secret that goes to its fd 3.
struct GwProgramArgs {
  std::vector<std::string> argv;
  bool has_secret = false;
  std::string secret;
  void add(const std::string& text) { argv.push_back(text); }
  // Each item an argument; the secret as "(fd3)".
  void add_items(const std::vector<GwItem>& items);
  // The secret, when no item carried it (a composed entry names it).
  void set_secret(const std::string& value) {
    has_secret = true;
    secret = value;
  }
};

// The entry that stands for the secret.
constexpr const char* GW_SECRET_ENTRY = "(fd3)";

// A value inside a composed argument, its words protected: "%" as "%25",
// a blank as "%20" and the byte 1 as "%01", so that the program splits the
// argument at the bytes 1 the spawn rule made of the blanks and decodes
// each word back.
std::string gw_percent_encode(const std::string& value);

// The blank-separated words of a list of the family table.
std::vector<std::string> gw_words(const char* symbols);

// An agent's request lines: the item texts.
std::vector<std::string> gw_item_lines(const std::vector<GwItem>& items);

#endif
