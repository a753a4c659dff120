// Fuzz program of the web history's readers of outside input: the first
// byte chooses a browser database file (read from its private copy by the
// history store reader), a Firefox profiles.ini, or a fetched page (its
// base and frame links and the document type of the address). The seed
// corpus starts from a small places.sqlite, so that most database inputs
// get past SQLite's header.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "indexer/ix-histrecord.h"
#include "indexer/ix-histstore.h"
#include "sys/sy-clock.h"
#include "websupport/ws-firefox-profiles.h"

namespace {

char made[] = "/tmp/tqv-history-fuzz-XXXXXX";

void removeFolder() { rmdir(made); }

// The copy's retries wait a second each on the project clock; here they
// need not.
const std::string& folder() {
  static const std::string f = [] {
    sy_clock_set_speed(1000000);
    if (mkdtemp(made) == nullptr) return std::string("/tmp");
    atexit(removeFolder);
    return std::string(made);
  }();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      std::string path = folder() + "/places.sqlite";
      {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
      }
      std::vector<HistoryEntry> entries;
      std::string err;
      readHistoryStore(path, 0, 4102444800LL, entries, err);
      unlink(path.c_str());
      break;
    }
    case 1:
      firefoxProfileFolders("/root-of-profiles", bytes);
      break;
    default: {
      findBaseHref(bytes);
      findFrameAddresses(bytes, "http://host.example/dir/");
      std::string type;
      getUrlDocType(bytes, type);
      break;
    }
  }
  return 0;
}
