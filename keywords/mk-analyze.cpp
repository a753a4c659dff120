// The word analysis driver: which lookups to make, the fills, the gap
// restart, the fragmentation check and the fallbacks; see mk-lattice.h.
#include <atomic>

#include "keywords/mk-lattice.h"
#include "keywords/mk-tags.h"

namespace {

// Turns one word's character codes into readings held in the lattice's top cell, the one spanning
// the whole word. The full analysis looks forward from the first character; unless that settles
// the word it looks backward, fills longer spans from shorter ones, restarts after an analysed
// prefix and at last guesses. The quick analysis makes one backward lookup and combines nothing.
// Both work on the same lattice and its pool1, which the next word resets, so readings must be
// used or copied before then. The counters here are shared by all lattices.
std::atomic<int32_t> analyses{0}, whole_hits{0}, hit_characters{0};

// Relaxed order is enough because no other data depends on these totals; a reader may briefly see
// the hit without its characters.
void count_whole_hit(int n) {
  whole_hits.fetch_add(1, std::memory_order_relaxed);
  hit_characters.fetch_add(n, std::memory_order_relaxed);
}

mardok_candidate* cand(const mardok_cell* c, int i) { return mardok_array_at<mardok_candidate>(&c->candidates, i); }

// Counts back from the end, 0 being the last morpheme; -1 for a candidate with too few morphemes.
int last_tag(const mardok_candidate* c, int back) {
  int i = c->morphemes.count - 1 - back;
  if (i < 0) return -1;
  return mardok_array_at<mardok_lattice_morpheme>(&c->morphemes, i)->tag;
}



// Resetting pool1 discards the previous word's storage, so the result list is set up again
// afterwards. ready stays 0 until the cells are laid out, which the error paths test before
// touching the top cell.
void start_word(mardok_lattice* l) {
  sy_mbl_reset(&l->pool1);
  l->pool = &l->pool1;
  l->ready = 0;
  l->whole_hit = 0;
  mardok_lookup_cursor_clear(&l->forward);
  mardok_lookup_cursor_clear(&l->backward);
  mardok_lookup_result_init(&l->result, &l->pool1);
}

int result_count(const mardok_lattice* l) { return l->result.entries.count; }

const mardok_lookup_entry* last_entry(const mardok_lattice* l) {
  if (l->result.entries.count == 0) return nullptr;
  return mardok_array_at<mardok_lookup_entry>(&l->result.entries, l->result.entries.count - 1);
}

bool ends_in_break(const mardok_candidate* c) {
  int t = last_tag(c, 0);
  return t == MARDOK_TAG_PN || t == MARDOK_TAG_SN || t == MARDOK_TAG_SF || t == MARDOK_TAG_ER;
}

// The fragmentation threshold: a reading needing this many pieces for a
// word of n characters is made of too many small ones.
int fragment_threshold(int n) {
  // So 4 characters give 4, 5 or 6 give 5, 7 or 8 give 6, and 10 give 8.
  if (n == 4) return 4;
  if (n <= 6) return 5;
  if (n <= 8) return 6;
  return n - 2;
}

// c is the prefix length after which the lookup restarts, best the longest prefix reached so far.
// With c at 5 and a back-off, the turns try 4, then 5, then 4 and shorter, until the top cell has
// a reading or a longer prefix takes over.
int gap_restart(mardok_lattice* l, int n) {
  int c = mardok_longest_cell(l, 0), best = c;
  bool back = false;
  // Each turn either lowers c or raises best, with at most one step back up
  // in between; the bound only guards that reasoning.
  for (int turns = 0; c >= 1 && mardok_top_count(l) == 0 && turns < 4 * n * n + 16; turns++) {
    if (mardok_cell_empty(l, c, 0)) {
      c--;
      continue;
    }
    // A set flag means the last turn already chose this length, so the back-off question is
    // skipped once; asking again would bounce between the same two lengths.
    if (back) {
      back = false;
    } else {
      int yes = 0;
      int rc = mardok_should_back_off(l, l->codes, n, c, &yes);
      if (rc < 0) return rc;
      if (yes) {
        back = true;
        c--;
      }
    }
    int rc = mardok_lattice_forward(l, c, 0);
    if (rc == 0) rc = mardok_seed_cells(l, &l->result);
    // Each span of length i starting at c can complete a prefix of c + i characters: 5 and 3 reach
    // 8.
    for (int i = mardok_longest_cell(l, c); rc == 0 && i >= 1; i--)
      if (!mardok_cell_empty(l, i, c)) rc = mardok_fill_lattice(l, c + i);
    if (rc < 0) return rc;
    int g = mardok_longest_cell(l, 0);
    // After a back-off c returns to the length it left, flag still set, so that length gets its
    // own lookup too.
    if (back) {
      c++;
    } else if (g > best) {
      c = g;
      best = g;
    } else {
      c--;
      back = true;
    }
  }
  return 0;
}

// Below six characters the caller's code is returned and the top cell emptied. From six on, the
// fallback's code replaces rc, so a failed lookup can still end in 0 with readings.
int finish_without_readings(mardok_lattice* l, int* count, int n, int base, int rc) {
  *count = 0;
  if (n < 6) {
    if (l->ready) mardok_cell_clear(mardok_top_cell(l));
    return rc;
  }
  rc = mardok_fallback_prefix(l, l->codes, n, base);
  if (rc == 0) *count = mardok_top_count(l);
  return rc;
}

}  // namespace

// The structure is zeroed before either pool is made, since a failure finalizes both. The cursors
// keep pointers into dic, which must outlive the lattice.
int mardok_word_analyzer_init(mardok_lattice* l, char*, const mardok_system_dic* dic, C_PAGE_HEAP* heap) {
  *l = mardok_lattice{};
  l->dic = dic;
  int rc = sy_mbl_init(&l->pool1, 8, 0x20000, heap);
  if (rc == 0) rc = sy_mbl_init(&l->pool2, 4, 0x20000, heap);
  if (rc < 0) {
    mardok_word_analyzer_free(l);
    return rc;
  }
  l->forward.trie = &dic->forward;
  l->backward.trie = &dic->backward;
  l->pool = &l->pool1;
  mardok_lookup_result_init(&l->result, &l->pool1);
  return 0;
}

int mardok_word_analyzer_free(mardok_lattice* l) {
  sy_mbl_finalize(&l->pool1);
  sy_mbl_finalize(&l->pool2);
  l->ready = 0;
  return 0;
}

// Reads the word through l->codes and l->m_dim, so mardok_lattice_init has to run first. The end
// passed is the last index, not a length.
int mardok_lattice_forward(mardok_lattice* l, int start, int min) {
  return mardok_lookup_forward(l->dic, &l->forward, &l->result, l->codes, l->m_dim, start, l->m_dim - 1, min);
}

int mardok_lattice_backward(mardok_lattice* l) {
  return mardok_lookup_backward(l->dic, &l->backward, &l->result, l->codes, l->m_dim, 0, l->m_dim - 1);
}

int mardok_analyze_word(mardok_lattice* l, int* count, const uint32_t* codes, int n, int short_query) {
  *count = 0;
  analyses.fetch_add(1, std::memory_order_relaxed);
  start_word(l);
  l->short_query = short_query;
  int rc = mardok_lattice_init(l, codes, n);
  if (rc < 0) return rc;
  mardok_prefetch_forward(&l->forward, l->dic, l->codes, l->m_dim);
  int base = 1;
  // 2-3: the forward lookup from the start, a whole-word hit ending it.
  rc = mardok_lattice_forward(l, 0, 0);
  if (rc < 0) return finish_without_readings(l, count, n, base, rc);
  rc = mardok_seed_cells(l, &l->result);
  if (rc < 0) return finish_without_readings(l, count, n, base, rc);
  // The status alone is not enough, as seeding must also have left a reading in the top cell. This
  // exit skips the piece penalty and the ranking.
  if (l->result.status == MARDOK_LOOKUP_WHOLE && mardok_top_count(l) > 0) {
    l->whole_hit = 1;
    count_whole_hit(n);
    *count = mardok_top_count(l);
    return 0;
  }
  const mardok_lookup_entry* e = last_entry(l);
  bool covered = n >= 4 && e != nullptr && e->length == n;
  if (!covered && n != 1) {
    // 5: the backward lookup and the fill.
    base = mardok_longest_cell(l, 0);
    rc = mardok_lattice_backward(l);
    if (rc == 0 && l->result.status != MARDOK_LOOKUP_SEARCHED) rc = mardok_seed_cells(l, &l->result);
    if (rc == 0) rc = mardok_fill_lattice(l, 2);
    // 6: restart from the end of the longest analysed prefix.
    if (rc == 0 && mardok_top_count(l) == 0) rc = gap_restart(l, n);
    if (rc < 0) return finish_without_readings(l, count, n, base, rc);
  }
  // 7: readings made of more pieces than the best-segmented one lose.
  mardok_cell* top = mardok_top_cell(l);
  if (top->candidates.count > 0) {
    // With readings of 2, 3 and 2 pieces, m is 2 and the second reading loses 10.
    int m = cand(top, 0)->pieces;
    for (int i = 1; i < top->candidates.count; i++)
      if (cand(top, i)->pieces < m) m = cand(top, i)->pieces;
    for (int i = 0; i < top->candidates.count; i++)
      if (cand(top, i)->pieces > m) {
        cand(top, i)->score -= 10;
        top->edits++;
      }
    if (n >= 4 && m >= fragment_threshold(n)) {
      // Clears the prefixes longer than base before looking again: with n 8 and base 3, lengths 8
      // down to 4 go and 1 to 3 stay.
      for (int j = n; j >= base + 1; j--) mardok_cell_clear(mardok_cell_at(l, j, 0));
      rc = mardok_neighbour_relookup(l, codes, n, base);
      if (rc == 0) rc = mardok_window_relookup(l, codes, n, base);
      if (rc < 0) return finish_without_readings(l, count, n, base, rc);
    }
  }
  // 8: nothing covers the word.
  if (top->candidates.count == 0) {
    // The count is read afresh because the clearing above may have emptied the top cell.
    if (n >= 6) return finish_without_readings(l, count, n, base, 0);
    mardok_guess_word(l, codes, n, base);
  }
  mardok_rank_cell(top);
  *count = top->candidates.count;
  return 0;
}

// Tells whether to restart one character earlier, after prefix P of c - 1 characters instead of Q
// of c. The first test that holds decides; P must have readings. The third test makes a lookup, so
// l->result may change even when the answer is no.
int mardok_should_back_off(mardok_lattice* l, const uint32_t* codes, int n, int c, int* yes) {
  (void)codes;
  *yes = 0;
  if (c < 2 || mardok_cell_empty(l, c - 1, 0)) return 0;
  mardok_cell* P = mardok_cell_at(l, c - 1, 0);
  mardok_cell* Q = mardok_cell_at(l, c, 0);
  if (Q == nullptr) return 0;
  // Holds for P at -100 and Q at -105, but not for P at -99, whatever Q scores.
  if (c >= 4 && n - c >= 1 && P->max_score <= -100 && P->max_score - Q->max_score >= 5) {
    *yes = 1;
    return 0;
  }
  if (c >= 3) {
    bool p_breaks = false, q_breaks = false;
    for (int i = 0; i < P->candidates.count; i++)
      p_breaks = p_breaks || (cand(P, i)->score >= -4 && ends_in_break(cand(P, i)));
    for (int i = 0; i < Q->candidates.count; i++) q_breaks = q_breaks || ends_in_break(cand(Q, i));
    if (p_breaks && !q_breaks) {
      *yes = 1;
      return 0;
    }
  }
  if (n - c >= 3) {
    // With n 8 and c 5 this looks from index 4, the last character of Q. Entries found are seeded
    // at once, before the next lookup reuses the result.
    int rc = mardok_lattice_forward(l, c - 1, 4);
    if (rc < 0) return rc;
    if (result_count(l) > 0 && l->result.status != MARDOK_LOOKUP_WHOLE &&
        l->result.status != MARDOK_LOOKUP_SEARCHED) {
      rc = mardok_seed_cells(l, &l->result);
      if (rc < 0) return rc;
      *yes = 1;
      return 0;
    }
  }
  if (c >= 3)
    for (int i = 0; i < Q->candidates.count; i++) {
      const mardok_candidate* k = cand(Q, i);
      int t = last_tag(k, 0), u = last_tag(k, 1);
      if (k->morphemes.count >= 2 && (t == MARDOK_TAG_SN || t == MARDOK_TAG_SF) &&
          (u == MARDOK_TAG_NN || u == MARDOK_TAG_NC || u == MARDOK_TAG_NR)) {
        *yes = 1;
        return 0;
      }
    }
  return 0;
}

// Copies backward entries straight into their cells, without filling, ranking or counting the
// analysis. A count of 0 with return 0 means no entry spans the word, and the caller may turn to
// the full analysis.
int mardok_analyze_word_quick(mardok_lattice* l, int* count, const uint32_t* codes, int n) {
  *count = 0;
  start_word(l);
  l->short_query = 0;
  int rc = mardok_lattice_init(l, codes, n);
  if (rc == 0) rc = mardok_lattice_backward(l);
  for (int i = 0; rc == 0 && i < result_count(l); i++) {
    const mardok_lookup_entry* e = mardok_array_at<mardok_lookup_entry>(&l->result.entries, i);
    mardok_cell* cell = mardok_cell_at(l, e->length, e->start);
    if (cell == nullptr) continue;
    for (int k = 0; k < e->candidates.count; k++) {
      const mardok_candidate* c = mardok_array_at<mardok_candidate>(&e->candidates, k);
      int8_t left = c->left;
      // The range is tested before the table is indexed; a class of 0 or less, or past the table,
      // is let through.
      if (left > 0 && left < MARDOK_CLASS_ROWS && mardok_class_table()[left].b[0] != 0) continue;
      if (cell->candidates.count >= MARDOK_CELL_MAX) break;
      if (mardok_array_add(&cell->candidates) < 0) {
        rc = -8;
        break;
      }
      *mardok_array_at<mardok_candidate>(&cell->candidates, cell->candidates.count) = *c;
      // The count is raised here, after the slot is filled; mardok_array_add only makes room for
      // it.
      cell->candidates.count++;
    }
  }
  if (rc < 0) {
    if (l->ready) mardok_cell_clear(mardok_top_cell(l));
    return rc;
  }
  *count = mardok_top_count(l);
  return 0;
}

// Starts a new word, so the previous word's readings are lost. A failed lookup also answers 0.
int mardok_is_dictionary_word(mardok_lattice* l, const uint32_t* codes, int n) {
  if (n < 1 || n > MARDOK_LATTICE_MAX) return 0;
  start_word(l);
  int rc = mardok_lookup_forward(l->dic, &l->forward, &l->result, codes, n, 0, n - 1, 0);
  return rc == 0 && l->result.status == MARDOK_LOOKUP_WHOLE ? 1 : 0;
}

int mardok_fallback_prefix(mardok_lattice* l, const uint32_t* codes, int n, int base) {
  if (!l->ready) return -16;
  int L = 0;
  for (int i = l->m_dim; i >= 1 && L == 0; i--)
    if (!mardok_cell_empty(l, i, 0)) L = i;
  // A prefix of 8 or more characters lends its readings to the whole word; anything shorter leads
  // to a guess.
  if (L > 7) {
    mardok_cell* c = mardok_cell_at(l, L, 0);
    mardok_rank_cell(c);
    if (L < l->m_dim) {
      // Copies the array header, not the candidates, so both cells then share the same storage.
      mardok_top_cell(l)->candidates = c->candidates;
      mardok_top_cell(l)->edits++;
    }
    return 0;
  }
  mardok_guess_word(l, codes, n, base);
  return 0;
}

// Three separate loads, so the figures need not belong to the same moment while other threads
// count.
mardok_analysis_stats mardok_read_stats(void) {
  return {analyses.load(std::memory_order_relaxed), whole_hits.load(std::memory_order_relaxed),
          hit_characters.load(std::memory_order_relaxed)};
}

// Keeps the totals in step when a word's readings come from a cache and mardok_analyze_word is not
// run.
void mardok_count_cached_analysis(int n, int whole_hit) {
  analyses.fetch_add(1, std::memory_order_relaxed);
  if (whole_hit) count_whole_hit(n);
}
