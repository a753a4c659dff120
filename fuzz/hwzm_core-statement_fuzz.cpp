// Statement text as the client reads and runs it: every statement of the
// input is parsed until the end or the first failure, the input is read
// by each list and mapping clause helper, each token is stepped back over
// and read again in normal and raw mode, and short inputs are run through
// VRXC_Query on a scratch volume of a kernel that the program starts once
// (those that could name a path or a program are only parsed).
// Nothing may crash, leak or read outside the text.
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/hwzm.h"
#include "client/statements/parse/vrx-grammars.h"
#include "client/statements/parse/vrx-lists.h"
#include "client/statements/parse/vrx-parser.h"

namespace {

T_VRXC_LINK* g_link = nullptr;
std::string g_dir;

// The kernel stops and its folder goes when the program ends.
void stop() {
  char err[VRXC_ERROR_BUFFER_SIZE];
  if (g_link != nullptr) VRXC_Finalize(err, g_link);
  g_link = nullptr;
  std::error_code ec;
  if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
}

// Whether the text holds, in any case, a keyword of a statement that reads
// or writes a path it names, runs a program or changes the engine's
// settings (DUMP TO, RUN, IMPORT, EXPORT, EXEC, RECONFIGURE, PING, ATTACH
// VOLUME, and ATTACH SCHEDULE with it, PUT INDEX SUMMARY, RELOAD USER DIC,
// and CONTROL, which loads dictionaries and modules): an input must not
// touch files or programs wherever it likes, so such inputs are only
// parsed. A keyword counts wherever no letter or "_" stands before it and
// no letter, digit or "_" after it, so that it is found whatever token (a
// number included) the lexer ends just before it.
bool names_outside_things(const std::string& text) {
  static const char* const kWords[] = {"dump", "run",    "import", "export", "exec",   "reconfigure",
                                       "ping", "attach", "put",    "reload", "control"};
  auto word_char = [](char c) { return isalnum((unsigned char)c) || c == '_'; };
  for (size_t i = 0; i < text.size(); i++) {
    if (i > 0 && (isalpha((unsigned char)text[i - 1]) || text[i - 1] == '_')) continue;
    for (const char* k : kWords) {
      size_t n = strlen(k);
      if (i + n <= text.size() && strncasecmp(text.data() + i, k, n) == 0 &&
          (i + n == text.size() || !word_char(text[i + n])))
        return true;
    }
  }
  return false;
}

// Runs the text's statements on the scratch volume; the link is made on
// the first call, in a private folder.
void run(const uint8_t* data, size_t size) {
  T_VRXC_LINK*& link = g_link;
  static bool tried = false;
  char err[VRXC_ERROR_BUFFER_SIZE];
  if (!tried) {
    tried = true;
    char dir[] = "/tmp/hwzm-statement-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    std::string d = dir;
    g_dir = d;
    atexit(stop);
    mkdir((d + "/v").c_str(), 0700);
    mkdir((d + "/l").c_str(), 0700);
    std::ofstream(d + "/scratch.rc") << "VOLUME_DEVICE = \"" << d << "/v\"\nLOG_DEVICE = \"" << d << "/l\"\n";
    std::ofstream(d + "/sys.rc") << "SYS_LOG = \"" << d << "/kernel.log\"\nVOLUME = scratch, \"" << d
                                 << "/scratch.rc\"\n";
    if (VRXC_Initialize(err, "fuzz", (d + "/sys.rc").c_str(), &link) != 0) link = nullptr;
    char volume[64] = "";
    if (link != nullptr) VRXC_Query(err, link, "", volume, "create volume by force scratch ;", nullptr, nullptr);
  }
  if (link == nullptr || size > 4096) return;
  std::string text((const char*)data, size);
  if (names_outside_things(text)) return;
  char volume[64] = "scratch";
  VRXC_Query(err, link, "", volume, text.c_str(), nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char err[VRXC_ERROR_BUFFER_SIZE];
  T_VRX_PARSER p;
  if (vrx_parser_init(err, &p) < 0) return 0;
  vrx_parser_open_string(&p, (const char*)data, (int64_t)size);
  T_VRX_STATEMENT node;
  for (int i = 0; i < 1000 && vrx_parse_statement(err, &p, &node) == 0; i++) {
  }
  // The clause helpers that later grammars call, each on the whole input.
  for (int helper = 0; helper < 9; helper++) {
    sy_mbl_reset(&p.node_pool);
    vrx_parser_open_string(&p, (const char*)data, (int64_t)size);
    std::vector<char*> a, b, c;
    std::vector<int> formats;
    std::vector<int32_t> numbers;
    char* text = nullptr;
    int count = 0;
    switch (helper) {
      case 0:
        vrx_parse_number_list(err, &p, &numbers);
        break;
      case 1:
        vrx_parse_star_or_names(err, &p, ",", &text, &count);
        break;
      case 2:
        vrx_parse_assignment_list(err, &p, true, &a, &b);
        break;
      case 3:
        vrx_parse_assignment_list(err, &p, false, &a, &b);
        break;
      case 4:
        vrx_parse_pair_list(err, &p, "AS", &a, &b);
        break;
      case 5:
        vrx_parse_format_target_list(err, &p, "=", &a, &b, &formats);
        break;
      case 6:
        vrx_parse_key_mapping_list(err, &p, "=", 2, ".", &a, &b, &c);
        break;
      case 7:
        vrx_parse_marc_mapping_list(err, &p, &a, &b);
        break;
      case 8: {
        VrxFieldMarks marks;
        vrx_parse_field_marks(err, &p, &marks);
        break;
      }
    }
  }
  for (int raw = 0; raw < 2; raw++) {
    vrx_lexer_open_string(&p.lexer, (const char*)data, (int64_t)size);
    VrxToken t;
    while (vrx_lexer_next_token(err, &p.lexer, raw, &t) == 0) {
      int64_t end = vrx_lexer_offset(&p.lexer);
      vrx_lexer_unread_token(&p.lexer);
      if (vrx_lexer_next_token(err, &p.lexer, raw, &t) != 0 || vrx_lexer_offset(&p.lexer) != end) __builtin_trap();
      char copy[64];
      int64_t first = end > 32 ? end - 32 : 0;
      if (end > 0 && vrx_lexer_copy_text(&p.lexer, copy, first, end - 1) != 0) __builtin_trap();
    }
  }
  vrx_parser_free(&p);
  run(data, size);
  return 0;
}
