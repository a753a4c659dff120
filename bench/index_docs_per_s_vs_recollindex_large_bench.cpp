// The first full scan of the installed product against recollindex over
// Debian's installed documentation (every package's /usr/share/doc and the
// GNOME, LibreOffice and GIMP help: 30,000 files and more, whatever their
// kinds, copied once into the build tree), on the machine's ordinary disk:
// each side's wall time, processor time, peak resident memory, index size
// and documents; then a further scan of ours with 8 clients asking for
// results pages all through it. One run a program start (BENCH_RUNS for
// more). bench/index_beside_recoll.h.
#include "bench/index_beside_recoll.h"

namespace {

// Words Debian's documentation holds in both languages: 설정 (setting),
// 파일 (file), 도움말 (help), and English ones.
const char* const kWords[] = {"\xEC\x84\xA4\xEC\xA0\x95", "\xED\x8C\x8C\xEC\x9D\xBC",
                              "\xEB\x8F\x84\xEC\x9B\x80\xEB\xA7\x90", "license", "keyboard", "spreadsheet",
                              "package"};

}  // namespace

int main() {
  beside::IndexBesideOptions o;
  o.suffix = "_large";
  o.large = true;
  o.searchDuringScan = true;
  o.runs = 1;
  o.words.assign(std::begin(kWords), std::end(kWords));
  return beside::runIndexBeside(o);
}
