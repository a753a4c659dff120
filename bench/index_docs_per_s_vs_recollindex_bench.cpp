// The first full scan of the installed product against recollindex on the
// machine's ordinary disk (a folder under the build tree): the Korean
// documents of bench/recoll_beside.h, both sides from an empty index at
// their default settings, three runs each, alternating. What each side
// does and the figures: bench/index_beside_recoll.h.
#include "bench/index_beside_recoll.h"

int main() {
  beside::IndexBesideOptions o;
  o.words.assign(std::begin(beside::kKoreanCorpusWords), std::end(beside::kKoreanCorpusWords));
  return beside::runIndexBeside(o);
}
