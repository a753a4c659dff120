// syncompile: turns synonym source files into a compiled synonym
// dictionary, as the thesaurus module's syn_compile does for the kernel.
//
//   syncompile [-l language] [-c charset] [-m dictionary]... output source...
//
// The language and charset labels default to "Korean" and "KOREAN"; each
// -m merges a compiled dictionary after the sources. Exit status 0 when the
// dictionary was written, 1 with the module's message otherwise, 2 for a
// bad command line.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "modules/thesaurus/syn.h"

int main(int argc, char** argv) {
  const char* language = "Korean";
  const char* charset = "KOREAN";
  std::vector<const char*> merged, sources;
  const char* output = nullptr;
  for (int i = 1; i < argc; i++) {
    bool has_value = i + 1 < argc;
    if (strcmp(argv[i], "-l") == 0 && has_value) {
      language = argv[++i];
    } else if (strcmp(argv[i], "-c") == 0 && has_value) {
      charset = argv[++i];
    } else if (strcmp(argv[i], "-m") == 0 && has_value) {
      merged.push_back(argv[++i]);
    } else if (argv[i][0] == '-') {
      output = nullptr;
      break;
    } else if (!output) {
      output = argv[i];
    } else {
      sources.push_back(argv[i]);
    }
  }
  if (!output || (sources.empty() && merged.empty())) {
    fprintf(stderr,
            "usage: syncompile [-l language] [-c charset] [-m dictionary]... output source...\n");
    return 2;
  }
  char msg[SYN_MSG_SIZE] = "";
  if (syn_compile(msg, sources.data(), (int)sources.size(), merged.data(), (int)merged.size(),
                  output, language, charset) < 0) {
    fprintf(stderr, "syncompile: %s\n", msg);
    return 1;
  }
  return 0;
}
