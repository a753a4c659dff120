// Recovery passes for words the lattice leaves without a reading, or with
// readings of too many small pieces: relookups from chosen positions and
// guessed candidates (a stretch taken as one noun, verb stem or symbol)
// joined by the recovery fill. Every pass stops once the top cell has a
// reading unless it says otherwise; see mk-lattice.h.
#include "keywords/mk-lattice.h"
#include "keywords/mk-tags.h"

namespace {

mardok_candidate* cand(const mardok_cell* c, int i) { return mardok_array_at<mardok_candidate>(&c->candidates, i); }

const mardok_lattice_morpheme* first_morph(const mardok_candidate* c) {
  return mardok_array_at<mardok_lattice_morpheme>(&c->morphemes, 0);
}


// The callers take this as how far the lookup reached from its start position, and compare it with
// the distance to the word's end. It is 0 when nothing was found.
int last_span(const mardok_lattice* l) {
  const mardok_array* e = &l->result.entries;
  return e->count ? mardok_array_at<mardok_lookup_entry>(e, e->count - 1)->length : 0;
}

void unmark(mardok_lookup_cursor* c, int i) {
  // One bit per start position, highest bit first: position 10 is byte 1, mask 0x20. Positions
  // outside 0 to 63 have no bit and are ignored.
  if (i >= 0 && i < 64) c->searched[i / 8] &= (uint8_t) ~(0x80 >> (i % 8));
}

int fill(mardok_lattice* l, int k) { return mardok_fill_lattice_recovery(l, k); }

// A guess of one morpheme codes[first..last] of the tag in its cell, unless
// an equal candidate is there. 0, 1 when there is no such span or room.
int add_tagged_guess(mardok_lattice* l, const uint32_t* codes, int first, int last, int score, int tag) {
  // Cells are addressed by length and start: codes 2..4 are the cell of length 3 at 2.
  mardok_cell* cell = mardok_cell_at(l, last - first + 1, first);
  if (cell == nullptr) return 1;
  mardok_candidate* s = mardok_cell_reserve(l, cell);
  // No slot has two meanings: a full cell is an ordinary refusal (1), anything else is lack of
  // memory (-8).
  if (s == nullptr) return cell->candidates.count >= MARDOK_CELL_MAX ? 1 : -8;
  int rc = mardok_new_guess(s, codes, first, last - first + 1, tag);
  if (rc != 0) return rc;
  s->score = score;
  // A reserved slot joins the cell only when committed, so a guess merged into an equal candidate
  // just leaves its slot unused.
  if (!mardok_merge_duplicate(cell, s)) mardok_cell_commit(cell);
  return 0;
}

int guess_whole(mardok_lattice* l, const uint32_t* codes, int n, int tag, int score) {
  return add_tagged_guess(l, codes, 0, n - 1, score, tag);
}

// When the word ends in one of the listed code pairs, everything before the pair is guessed as a
// noun and the fill is left to join the two. With n = 5 the guess covers codes 0..2. The minimum
// of 4 codes keeps at least two for the guess.
int fix_known_endings(mardok_lattice* l, const uint32_t* codes, int n) {
  static const uint32_t pairs[][2] = {{0xB5F4, 0xB7CE}, {0xB6F3, 0xB0A1}, {0xB6F3, 0xB4CF},
                                      {0xB8AE, 0xB0A1}, {0xB8AE, 0xB4CF}, {0xC6C4, 0xB0A1}};
  if (n < 4) return 0;
  for (const auto& p : pairs)
    if (codes[n - 2] == p[0] && codes[n - 1] == p[1]) {
      int rc = mardok_add_guess(l, codes, 0, n - 3, -20);
      if (rc < 0) return rc;
      return fill(l, n);
    }
  return 0;
}

// Looks the word up from each start in first..last and seeds what is found. A long enough match
// also gets the codes before it guessed as a noun, and the fill runs only when the match reaches
// the word's end.
int lookup_window(mardok_lattice* l, const uint32_t* codes, int n, int first, int last) {
  for (int a = first; a <= last && a < n; a++) {
    int rc = mardok_lattice_forward(l, a, 0);
    if (rc < 0) return rc;
    if (l->result.entries.count == 0) continue;
    rc = mardok_seed_cells(l, &l->result);
    if (rc < 0) return rc;
    int b = last_span(l);
    // With n = 6 and a = 2 the limit is 4. A match of 4 codes passes, so codes 0..1 are guessed,
    // and since 4 = n - a the fill follows.
    if (b >= mardok_lookup_window_limit(a, n)) {
      rc = mardok_add_guess(l, codes, 0, a - 1, -20);
      if (rc < 0) return rc;
    }
    if (b == n - a) {
      rc = fill(l, n);
      if (rc < 0) return rc;
    }
    if (mardok_top_count(l) > 0) return 0;
  }
  return 0;
}

int lookup_short_starts(mardok_lattice* l, int n) {
  for (int i = 3; i >= 2; i--) {
    // The first i codes must already have a reading, since this pass makes no guess for them; only
    // the rest is looked up.
    if (i >= n || mardok_cell_empty(l, i, 0)) continue;
    int rc = mardok_lattice_forward(l, i, 0);
    if (rc < 0) return rc;
    if (l->result.entries.count == 0) continue;
    rc = mardok_seed_cells(l, &l->result);
    // Joining pays only when the match covers all the rest: with n = 6 and i = 3 it must span 3
    // codes.
    if (rc == 0 && last_span(l) == n - i) rc = fill(l, n);
    if (rc < 0) return rc;
    if (mardok_top_count(l) > 0) return 0;
  }
  return 0;
}

// Every cell cut back to its leading dictionary readings that score 0 or
// more.
void trim_guesses(mardok_lattice* l) {
  for (int len = 1; len <= l->m_dim; len++)
    for (int s = 0; s <= l->m_dim - len; s++) {
      mardok_cell* c = mardok_cell_at(l, len, s);
      // The cut falls at the first candidate that fails, so good ones behind it go too: scores 5,
      // -20, 3 leave only the 5. Joined readings (more than one piece) and the negative-scored
      // guesses of earlier passes are dropped this way.
      int k = 0;
      while (k < c->candidates.count && cand(c, k)->pieces == 1 && cand(c, k)->score >= 0) k++;
      mardok_cell_cut(c, k);
    }
}

int long_cell_guess(mardok_lattice* l, const uint32_t* codes, int n) {
  // Goes from the longest cells down to 4 codes, and the first one that is not empty ends the
  // search whether or not it leads to a guess.
  for (int L = n; L >= 4; L--)
    for (int i = 0; i <= n - L; i++) {
      if (mardok_cell_empty(l, L, i)) continue;
      // A cell at the word's start leaves nothing before it to guess, and one of only 4 codes
      // counts just in words of up to 6. With n = 7 and a cell of 5 codes at position 2, codes
      // 0..1 are guessed at -10.
      if (i > 0 && (L >= 5 || (L == 4 && n <= 6))) {
        int rc = mardok_add_guess(l, codes, 0, n - L - 1, -10);
        if (rc < 0) return rc;
      }
      return 0;
    }
  return 0;
}

// Guesses codes 0..i-1 as a stem and joins it with the given suffix reading of codes i..end into a
// reading of the whole. Returns 0 when the join was made, 1 when this split does not work and the
// caller may try another, or a negative failure.
int guess_around(mardok_lattice* l, const uint32_t* codes, int i, int end, const mardok_candidate* suffix,
                 int chosen_tag) {
  if (i <= 1) return 1;
  // e is the suffix length and W the length of the whole: end = 4 and i = 3 give 2 and 5.
  int e = end - i + 1, W = end + 1;
  int tag;
  // The suffix decides what the stem is guessed to be: a noun before the tags of the first group,
  // a verb stem before EF or EP. Before other tags nothing is guessed.
  switch (chosen_tag) {
    case MARDOK_TAG_NN: case MARDOK_TAG_NC: case MARDOK_TAG_NX: case MARDOK_TAG_NR: case MARDOK_TAG_PP:
    case MARDOK_TAG_PN: case MARDOK_TAG_CP: case MARDOK_TAG_SV: case MARDOK_TAG_SJ:
      tag = MARDOK_TAG_NN;
      break;
    case MARDOK_TAG_EF: case MARDOK_TAG_EP:
      tag = MARDOK_TAG_VV;
      break;
    default:
      return 1;
  }
  mardok_cell* pc = mardok_cell_at(l, i, 0);
  mardok_cell* top = mardok_cell_at(l, W, 0);
  if (pc == nullptr || top == nullptr) return 1;
  mardok_candidate* g = mardok_cell_reserve(l, pc);
  if (g == nullptr) return pc->candidates.count >= MARDOK_CELL_MAX ? 1 : -8;
  int rc = mardok_new_guess(g, codes, 0, i, tag);
  if (rc != 0) return rc;
  mardok_candidate guess = *g;  // the slot may be reused below; its records stay
  if (!mardok_merge_duplicate(pc, g)) mardok_cell_commit(pc);
  mardok_candidate* j = mardok_cell_reserve(l, top);
  if (j == nullptr) return top->candidates.count >= MARDOK_CELL_MAX ? 1 : -8;
  rc = mardok_join_recovery(l, j, &guess, suffix, i, e, W);
  if (rc != 0) return rc;
  // The join is left uncommitted here, but the stem guess already in its cell stays.
  if (!mardok_valid_tag_sequence(j)) return 1;
  // Read before the merge and commit, after which the slot is no longer this function's to rely
  // on.
  int32_t score = j->score;
  if (!mardok_merge_duplicate(top, j)) mardok_cell_commit(top);
  // As i is at least 2, this is the three-code word with a one-code suffix. The whole word as a
  // noun is added to compete with the split.
  if (W <= 3 && e == 1 && (chosen_tag == MARDOK_TAG_PP || chosen_tag == MARDOK_TAG_CP)) {
    rc = mardok_add_guess(l, codes, 0, W - 1, -20);
    if (rc < 0) return rc;
  }
  // Longer words with a one-code suffix get the same rival only when the last code is 0xB3AA or
  // the join itself scored below -18.
  if (W >= 4 && W - i == 1 && (codes[W - 1] == 0xB3AA || score < -18)) {
    rc = mardok_add_guess(l, codes, 0, W - 1, -20);
    if (rc < 0) return rc;
  }
  return 0;
}

int guess_pass(mardok_lattice* l, const uint32_t* codes, int start, int end) {
  // Moves the split from left to right, so longer suffixes are tried first. The first split that
  // guess_around accepts ends the pass; 1 means none did.
  for (int i = start + 1; i <= end; i++) {
    int e = end - i + 1;
    mardok_cell* sc = mardok_cell_at(l, e, i);
    if (sc == nullptr) continue;
    int P = -1, E = -1, N = -1;
    for (int k = 0; k < sc->candidates.count; k++) {
      const mardok_candidate* c = cand(sc, k);
      if (c->morphemes.count == 0) continue;
      const mardok_lattice_morpheme* m = first_morph(c);
      int t = m->tag, len = m->text.length;
      if (t == MARDOK_TAG_PP || t == MARDOK_TAG_PN || t == MARDOK_TAG_CP || t == MARDOK_TAG_SV ||
          t == MARDOK_TAG_SJ) {
        // In a one-code cell, a morpheme whose text is longer than one code and starts with 0xC0CC
        // is passed over as a suffix.
        if (e <= 1 && len > 1 && m->text.codes[0] == 0xC0CC) continue;
        P = k;
      } else if (e >= 3 && (t == MARDOK_TAG_EP || t == MARDOK_TAG_EF)) {
        E = k;
      } else if (t == MARDOK_TAG_NN || t == MARDOK_TAG_NC || t == MARDOK_TAG_NX || t == MARDOK_TAG_NR) {
        if (len == 1) continue;
        N = k;
      }
      // P goes before E and E before N, whatever order the candidates come in. The choice is tried
      // after each fitting candidate, so a refused suffix can be followed by a later one.
      int chosen = P >= 0 ? P : E >= 0 ? E : N;
      if (chosen < 0) continue;
      const mardok_candidate* s = cand(sc, chosen);
      int rc = guess_around(l, codes, i, end, s, first_morph(s)->tag);
      if (rc <= 0) return rc;
      sc = mardok_cell_at(l, e, i);
    }
  }
  return 1;
}

int guess_gaps(mardok_lattice* l, const uint32_t* codes, int start, int end) {
  // This length is also used as a position below, which agrees because the caller passes 0 as
  // start.
  int a = mardok_longest_cell(l, start);
  int count = 0, rc = 0;
  int i = -1;
  for (int k = a + 1; k <= end - 1 && i < 0; k++)
    if (mardok_longest_cell(l, k) == end - k + 1) i = k;
  // A known head and a known tail with a gap of at least two codes between them. With end = 7, a
  // head of 2 codes and a tail from 5, the gap 2..4 and the head 0..1 are guessed.
  if (i >= 0 && a > 1 && a < i - 1 && end - i + 1 >= 2) {
    rc = mardok_add_guess(l, codes, a, i - 1, -20);
    if (rc >= 0) rc = mardok_add_guess(l, codes, start, a - 1, -20);
    if (rc < 0) return rc;
    count = 1;
  } else {
    // Otherwise walks the word, stepping over cells of two or more codes and guessing each run of
    // weaker positions as one noun. The run stops short of the last code, which then gets its own
    // guess: with end = 5 and a 3-code cell at 0, the guesses are 3..4 and 5..5.
    for (int b = start; b <= end;) {
      int lb = mardok_longest_cell(l, b);
      if (lb < 2) {
        int k = b + 1;
        while (k < end && mardok_longest_cell(l, k) <= 1) k++;
        if (k > end + 1) k = end + 1;
        rc = mardok_add_guess(l, codes, b, k - 1, -20);
        if (rc < 0) return rc;
        count++;
        b = k;
      } else {
        b += lb;
      }
    }
  }
  static const uint32_t particles[] = {0xB0FA, 0xB4C2, 0xB8A6, 0xBFA1, 0xBFCD, 0xC0BA, 0xC0BB, 0xC0C7};
  // Two or more gaps suggest the pieces are not real words, so when the last code is in the list,
  // all before it is guessed as one noun too.
  if (count >= 2)
    for (uint32_t p : particles)
      if (codes[end] == p) return mardok_add_guess(l, codes, start, end - 1, -20) < 0 ? -8 : 0;
  return 0;
}

int gap_guess_pass(mardok_lattice* l, const uint32_t* codes, int n) {
  int rc = guess_gaps(l, codes, 0, n - 1);
  if (rc >= 0) {
    rc = 0;
    int b = mardok_longest_cell(l, 0), best = b;
    // Extends the reading from the word's start: for each cell following the first b codes, the
    // fill is asked for the two together. If the longest reading grew, work goes on from its end,
    // otherwise from a shorter b. Because best only rises and b falls in between, the loop ends.
    while (rc == 0 && b > 0 && mardok_top_count(l) == 0) {
      if (mardok_cell_empty(l, b, 0)) {
        b--;
        continue;
      }
      for (int i = mardok_longest_cell(l, b); rc == 0 && i >= 1; i--)
        if (!mardok_cell_empty(l, i, b)) rc = fill(l, b + i);
      int g = mardok_longest_cell(l, 0);
      if (g > best) best = b = g;
      else b--;
    }
  }
  mardok_cell* top = mardok_top_cell(l);
  if (rc == 0 && top->candidates.count > 0) return mardok_rank_cell(top);
  int L = mardok_longest_cell(l, 0);
  // With no reading of the whole, one covering at least its first 8 codes stands in for it.
  if (L > 7 && L < n) {
    top->candidates = mardok_cell_at(l, L, 0)->candidates;
    top->edits++;
    mardok_rank_cell(top);
  }
  return rc < 0 ? rc : 0;
}

int extended_or_guess(mardok_lattice* l, const uint32_t* codes, int n) {
  // Reset only on the switch: a second call while pool2 is in use must not wipe the candidates
  // already there.
  if (l->pool != &l->pool2) {
    sy_mbl_reset(&l->pool2);
    l->pool = &l->pool2;
  }
  // Such a word is taken whole as a symbol, and neither the lookups nor the guessing passes below
  // run.
  if (mardok_is_extended_hangul(codes, n)) {
    int rc = guess_whole(l, codes, n, MARDOK_TAG_SY, -20);
    return rc < 0 ? rc : 0;
  }
  // Seeds the matches from every start not yet searched, so that the guessing passes have pieces
  // to work with.
  for (int p = 0; p < n; p++) {
    int rc = mardok_lattice_forward(l, p, 0);
    if (rc == 0 && l->result.entries.count > 0 && l->result.status != MARDOK_LOOKUP_SEARCHED)
      rc = mardok_seed_cells(l, &l->result);
    if (rc < 0) return rc;
  }
  if (n > 5) {
    gap_guess_pass(l, codes, n);  // its failure leaves what it made; the next passes still run
    return 0;
  }
  int rc = guess_pass(l, codes, 0, n - 1);
  return rc < 0 ? rc : 0;
}

int guess_split(mardok_lattice* l, const uint32_t* codes, int n) {
  if (mardok_top_count(l) > 0) return 0;
  trim_guesses(l);
  int a = mardok_longest_cell(l, 0);
  // A known head of 3 codes or fewer is too short to build on. The 1 is no failure:
  // mardok_guess_word goes on to its last resort.
  if (a <= 3) return 1;
  int rc = mardok_add_guess(l, codes, a, n - 1, -20);
  if (rc < 0) return rc;
  return fill(l, n);
}

}  // namespace

// How many codes a match from position a must span before lookup_window guesses the codes in front
// of it. For a = 2 and 3 in short words that is the whole rest of the word, and it levels off at
// 4.
int mardok_lookup_window_limit(int a, int n) {
  switch (a) {
    case 1: return 1;
    case 2: return n == 4 ? 2 : n == 5 ? 3 : 4;
    case 3: return n == 5 ? 2 : n == 6 ? 3 : 4;
    default: return 4;
  }
}

bool mardok_is_extended_hangul(const uint32_t* codes, int n) {
  int k = 0;
  for (int i = 0; i < n; i++) {
    uint32_t lead = codes[i] >> 8, trail = codes[i] & 0xFF;
    if (codes[i] <= 0xFFFF && lead >= 0x81 && lead <= 0xA0 && trail >= 0x41 && trail <= 0xFE) k++;
  }
  // Three such codes are enough in a word of any length, otherwise half of it: 2 of 3 pass, 2 of 5
  // do not. An empty word is never one.
  return n > 0 && (k >= 3 || 2 * k >= n);
}

int mardok_add_guess(mardok_lattice* l, const uint32_t* codes, int first, int last, int score) {
  int rc = add_tagged_guess(l, codes, first, last, score, MARDOK_TAG_NC);
  // A guess that has no cell or no room is simply not made; the callers see only real failures.
  return rc < 0 ? rc : 0;
}

int mardok_window_relookup(mardok_lattice* l, const uint32_t* codes, int n, int base) {
  int rc = fix_known_endings(l, codes, n);
  if (rc < 0) return rc;
  l->short_query = 1;
  if (base == 1 && n >= 4) {
    // Words of 4 to 6 codes are looked up again from position 2 only, longer ones from 2 and 3.
    rc = lookup_window(l, codes, n, 2, n <= 6 ? 2 : 3);
    if (rc < 0) return rc;
    if (mardok_top_count(l) > 0) return 0;
  } else if (base == 3 && n >= 6) {
    rc = lookup_short_starts(l, n);
    if (rc < 0) return rc;
    if (mardok_top_count(l) > 0) return 0;
  }
  l->short_query = 0;
  return 0;
}

int mardok_neighbour_relookup(mardok_lattice* l, const uint32_t* codes, int n, int base) {
  l->short_query = 1;
  if (n >= 5 && base == 2) {
    int rc = mardok_lattice_forward(l, 1, 0);
    if (rc < 0) return rc;
    int c = last_span(l);
    // From position 1 a match must span more than 4 codes or reach the word's end. With n = 8 a
    // match of 5 is seeded but not filled, as the fill needs at least 6.
    if (l->result.status != MARDOK_LOOKUP_SEARCHED && l->result.entries.count > 0 && (c > 4 || c >= n - 1)) {
      l->short_query = 1;
      rc = mardok_seed_cells(l, &l->result);
      l->short_query = 0;
      if (rc < 0) return rc;
      if (c >= n - 2) {
        rc = fill(l, n);
        if (rc < 0) return rc;
        if (mardok_top_count(l) > 0) return 0;
      }
    } else {
      // The match was not used, so its mark is taken back; otherwise extended_or_guess would see
      // position 1 as searched and not seed it.
      unmark(&l->forward, 1);
    }
    rc = mardok_lattice_forward(l, 3, 0);
    if (rc < 0) return rc;
    c = last_span(l);
    if (l->result.status != MARDOK_LOOKUP_SEARCHED && l->result.entries.count > 0 && c >= 4) {
      rc = mardok_seed_cells(l, &l->result);
      if (rc < 0) return rc;
      // The match from 3 reaches the end, for example 4 codes with n = 7, so only codes 0..2 lack
      // a reading and are guessed.
      if (c + 3 >= n) {
        rc = mardok_add_guess(l, codes, 0, 2, -20);
        if (rc == 0) rc = fill(l, n);
        if (rc < 0) return rc;
        if (mardok_top_count(l) > 0) return 0;
      }
    } else {
      unmark(&l->forward, 3);
    }
  }
  l->short_query = 0;
  return 0;
}

int mardok_guess_word(mardok_lattice* l, const uint32_t* codes, int n, int base) {
  if (!l->ready) return -16;
  // Clears out earlier guesses and joins first, so the passes build on dictionary readings alone.
  trim_guesses(l);
  int rc = long_cell_guess(l, codes, n);
  if (rc == 0) rc = mardok_window_relookup(l, codes, n, base);
  if (rc == 0) rc = mardok_neighbour_relookup(l, codes, n, base);
  if (rc == 0) rc = extended_or_guess(l, codes, n);
  if (rc == 0 && mardok_top_count(l) == 0) rc = guess_split(l, codes, n);
  if (rc < 0) return rc;
  if (mardok_top_count(l) == 0) {
    // The last resort: the whole word as one noun, scored below the -10 and -20 of the other
    // guesses.
    rc = guess_whole(l, codes, n, MARDOK_TAG_NN, -40);
    if (rc < 0) return rc;
  }
  return 0;
}
