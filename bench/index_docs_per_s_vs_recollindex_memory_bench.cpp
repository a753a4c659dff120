// The same first scans as index_docs_per_s_vs_recollindex, with both
// sides' indexes and the corpus in /dev/shm, where a force to stable
// storage costs next to nothing: what the two sides' own work costs
// without the disk's waits. bench/index_beside_recoll.h.
#include "bench/index_beside_recoll.h"

int main() {
  beside::IndexBesideOptions o;
  o.suffix = "_memory";
  o.memory = true;
  o.words.assign(std::begin(beside::kKoreanCorpusWords), std::end(beside::kKoreanCorpusWords));
  return beside::runIndexBeside(o);
}
