// Writing a summary: the plain copy, the marked passage and the trim of a
// double-byte character cut in half at the end of a full buffer.
#include <string.h>

#include "modules/summarizer/summary.h"

namespace {

struct T_INTERVAL {
  int start, end;  // inclusive, from the passage start
};

// Ends the summary; a summary that filled the buffer loses a dangling lead
// byte.
void finish(const T_SUM_OUT* o, int length) {
  if (length >= o->out_size - 1) {
    int high = 0;
    for (int p = length - 1; p >= 0 && ((unsigned char)o->out[p] & 0x80); p--) high++;
    if (high % 2) length--;
  }
  o->out[length] = 0;
  if (o->out_length) *o->out_length = length;
}

// Into the sorted list: an interval that overlaps the new one takes it in;
// further neighbours are joined later, by merge_runs.
void add_interval(T_INTERVAL* list, int* count, T_INTERVAL in) {
  for (int i = 0; i < *count; i++) {
    T_INTERVAL& c = list[i];
    if (c.start < in.start && c.end >= in.start) {
      if (c.end < in.end) c.end = in.end;
      return;
    }
    if (c.start >= in.start && c.start <= in.end) {
      c.start = in.start;
      if (c.end < in.end) c.end = in.end;
      return;
    }
    if (c.start > in.end) {
      memmove(list + i + 1, list + i, (size_t)(*count - i) * sizeof *list);
      list[i] = in;
      ++*count;
      return;
    }
  }
  list[(*count)++] = in;
}

int collect(T_INTERVAL* list, const char* text, int base, int length, const char** kw,
            const int* kl, int n) {
  int count = 0;
  for (int k = 0; k < n && count < SUM_MAX_INTERVALS; k++) {
    if (kl[k] == 0) continue;  // an empty keyword marks nothing
    for (int32_t p = sum_find(text, base, kw[k], kl[k]);
         p != SUM_NONE && p - base < length && count < SUM_MAX_INTERVALS;
         p = sum_find(text, p + kl[k], kw[k], kl[k]))
      add_interval(list, &count, {p - base, p - base + kl[k] - 1});
  }
  return count;
}

// Occurrences that touch, overlap or have only blanks between them become
// one run.
int merge_runs(T_INTERVAL* list, int count, const char* b) {
  if (count == 0) return 0;
  int m = 0;
  for (int i = 1; i < count; i++) {
    T_INTERVAL& last = list[m];
    bool join = true;
    for (int p = last.end + 1; p < list[i].start && join; p++)
      join = sum_is_blank((unsigned char)b[p]);
    if (join) {
      if (list[i].end > last.end) last.end = list[i].end;
    } else {
      list[++m] = list[i];
    }
  }
  return m + 1;
}

}  // namespace

void sum_write_plain(const T_SUM_OUT* o, const char* src, int n) {
  memcpy(o->out, src, (size_t)n);
  finish(o, n);
}

void sum_write_marked(const T_SUM_OUT* o, const char* text, int text_length, int base, int length,
                      const char** kw, const int* kl, int n, const char* mark_before,
                      const char* mark_after) {
  const int W = o->out_size - 1;
  T_INTERVAL list[SUM_MAX_INTERVALS];
  int count = collect(list, text, base, length, kw, kl, n);
  const char* b = text + base;
  if (count == 0) {
    sum_write_plain(o, b, length < W ? length : W);
    return;
  }
  count = merge_runs(list, count, b);

  int lb = (int)strlen(mark_before), la = (int)strlen(mark_after);
  int fit = 0, total = 0;
  for (int k = 1; k <= count; k++) {
    long long t = (long long)(list[k - 1].end - list[0].start + 1) + (long long)k * (lb + la);
    if (t > W) break;
    fit = k;
    total = (int)t;
  }
  int lead_in;
  if (fit == 0) {
    lb = la = 0;
    lead_in = list[0].start;
  } else {
    lead_in = W - total < list[0].start ? W - total : list[0].start;
  }
  // Start on a word: forward to a blank and over the blanks, never past the
  // first occurrence.
  int s = list[0].start - lead_in;
  if (s > 0 && !sum_is_blank((unsigned char)b[s]) && !sum_is_blank((unsigned char)b[s - 1]))
    while (s < list[0].start && !sum_is_blank((unsigned char)b[s])) s++;
  while (s < list[0].start && sum_is_blank((unsigned char)b[s])) s++;

  int cursor = s, room = W, w = 0;
  for (int i = 0; i < count; i++) {
    const T_INTERVAL& iv = list[i];
    if (iv.start < cursor) continue;
    int gap = iv.start - cursor < room ? iv.start - cursor : room;
    memcpy(o->out + w, b + cursor, (size_t)gap);
    w += gap;
    room -= gap;
    cursor += gap;
    int len = iv.end - iv.start + 1;
    if (cursor < iv.start || room < len + lb + la) break;
    memcpy(o->out + w, mark_before, (size_t)lb);
    memcpy(o->out + w + lb, b + iv.start, (size_t)len);
    memcpy(o->out + w + lb + len, mark_after, (size_t)la);
    w += lb + len + la;
    room -= lb + len + la;
    cursor = iv.end + 1;
  }
  int rest = text_length - base - s < length ? text_length - base - s : length;
  int tail = s + rest - cursor;
  if (tail > room) tail = room;
  if (tail > 0) {
    memcpy(o->out + w, b + cursor, (size_t)tail);
    w += tail;
  }
  finish(o, w);
}
