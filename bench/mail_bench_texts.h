// What the mail stores' benchmarks compare their two sides' answers by:
// the texts' digests as sorted lists (equal lists are equal multisets of
// texts), a file read whole, and the median of the rounds.
#ifndef BENCH_MAIL_BENCH_TEXTS_H
#define BENCH_MAIL_BENCH_TEXTS_H

#include <stdint.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline uint64_t mailTextDigest(const std::string& s) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
  return h;
}

inline std::vector<uint64_t> mailTextDigests(const std::vector<std::string>& texts) {
  std::vector<uint64_t> d;
  for (const std::string& t : texts) d.push_back(mailTextDigest(t));
  std::sort(d.begin(), d.end());
  return d;
}

inline std::string mailReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lower middle of the rounds.
inline double mailMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[(v.size() - 1) / 2];
}

#endif
