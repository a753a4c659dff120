// Page and extent allocation of the volume disk. Everything here that
// changes the maps runs under the disk lock.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "src-ts/ts-disk-int.h"
#include "src-ts/ts-ftab.h"
#include "sys/sy-assert.h"
#include "sys/sy-msg.h"

namespace {

// Hands out pages and whole extents to files, takes them back, and deletes files. A request picks
// a segment through find_room and try_segment, gets an extent from the file's chain or the
// segment's free extents, then marks bits in the page bitmap. Each file has a directory entry per
// segment: the head of its extent chain and the current extent, where single pages come from;
// entry 0 holds the free extent count and the first free extent instead. In the chain page, -1
// ends a chain and -2 marks a free extent. Room carries the chosen place between these steps.
struct Room {
  int segment, head, current;
};

int extent_count(C_DISK* d, int s) { return disk_segment_extents(d, s); }

// Reads f's directory entry of segment s.
int read_entry(C_DISK* d, int session, int s, int f, int* head, int* current) {
  C_BUFFER* b;
  int r = disk_fix(d, session, dir_page(s, f), 0, &b);
  if (r < 0) return r;
  *head = dir_head(b, f);
  *current = dir_current(b, f);
  disk_unfix(session, b);
  return TS_OK;
}

// Fixes the directory page itself, so the caller must have unfixed that page first. Both halves of
// the entry are replaced: pass the old value for the one that is to stay.
int write_entry(C_DISK* d, int session, int s, int f, int head, int current) {
  C_BUFFER* b;
  int r = disk_fix(d, session, dir_page(s, f), 1, &b);
  if (r < 0) return r;
  dir_set(b, f, head, current);
  disk_unfix_dirty(session, b);
  return TS_OK;
}

// Extent 0 is refused because it holds the segment's own directory page 0. The marks -1 and -2
// fail the lower bound too, so a free extent met inside a chain counts as corrupt.
bool extent_ok(C_DISK* d, int s, int e) { return e >= 1 && e < extent_count(d, s) && e < DISK_MAX_EXTENTS; }

// Sets or clears all 64 bits of an extent.
int set_extent_bits(C_DISK* d, int session, int s, int e, int v) {
  C_BUFFER* b;
  int first = e * DISK_EXTENT_PAGES;
  int r = disk_fix(d, session, bitmap_page(s, first), 1, &b);
  if (r < 0) return r;
  // The 64 bits are written as 8 whole bytes, which relies on an extent starting on a byte
  // boundary and lying within one bitmap page.
  memset(b->page + bitmap_bit(first) / 8, v ? 0xFF : 0, DISK_EXTENT_PAGES / 8);
  disk_unfix_dirty(session, b);
  return TS_OK;
}

// 1 when extent e has a zero bit.
int extent_has_room(C_DISK* d, int session, int s, int e, int* room) {
  C_BUFFER* b;
  int first = e * DISK_EXTENT_PAGES;
  int r = disk_fix(d, session, bitmap_page(s, first), 0, &b);
  if (r < 0) return r;
  const uint8_t* bytes = b->page + bitmap_bit(first) / 8;
  *room = 0;
  // A byte other than 0xFF has at least one zero bit, so 8 comparisons stand for 64 bit tests.
  for (int i = 0; i < DISK_EXTENT_PAGES / 8; i++)
    if (bytes[i] != 0xFF) *room = 1;
  disk_unfix(session, b);
  return TS_OK;
}

// Takes the first free page of extent e: 0 with the page number, 1 full.
int take_page(C_DISK* d, int session, int s, int e, int* page) {
  C_BUFFER* b;
  int first = e * DISK_EXTENT_PAGES;
  int r = disk_fix(d, session, bitmap_page(s, first), 1, &b);
  if (r < 0) return r;
  int bit = bitmap_bit(first);
  // Lowest page first, the high bit of a byte being its first page. With extent 3 and bytes FF E0,
  // bits 0 to 10 are taken, so i = 11 and the page is 3 * 64 + 11 = 203, a number within the
  // segment and not yet a page id.
  for (int i = 0; i < DISK_EXTENT_PAGES; i++) {
    if (!bit_test(b->page, bit + i)) {
      bit_put(b->page, bit + i, 1);
      disk_unfix_dirty(session, b);
      *page = first + i;
      return TS_OK;
    }
  }
  disk_unfix(session, b);
  return TS_NOT_FOUND;
}

// Walks f's chain in s from its head; calls visit(extent) for each until it
// returns non-zero. Guards against values and loops that cannot be right.
template <class F>
int walk_chain(C_DISK* d, int session, int s, int f, int head, F visit) {
  if (head == -1) return TS_OK;
  C_BUFFER* b;
  // The chain page stays fixed for reading during the whole walk, so visit must not fix it for
  // writing.
  int r = disk_fix(d, session, disk_page_id(s, DISK_CHAIN_PAGE), 0, &b);
  if (r < 0) return r;
  int e = head;
  for (int steps = 0; e != -1; steps++) {
    // A chain cannot be longer than DISK_MAX_EXTENTS, so reaching that many steps means the links
    // form a loop.
    if (!extent_ok(d, s, e) || steps >= DISK_MAX_EXTENTS) {
      disk_unfix(session, b);
      return disk_corrupt_chain(d, session, s, f, e);
    }
    int next = chain_get(b, e);
    int v = visit(e);
    if (v) {
      disk_unfix(session, b);
      // A positive value from visit only ends the walk early and comes back as 0; a negative one
      // is passed on as the failure.
      return v < 0 ? v : 0;
    }
    e = next;
  }
  disk_unfix(session, b);
  return TS_OK;
}

// The first extent along f's chain with a free page, or -1.
int find_current_extent(C_DISK* d, int session, int s, int f, int head, int* current) {
  *current = -1;
  // The visitor can only stop the walk with -1, so the real error code is kept here and takes
  // precedence at the end.
  int err = 0;
  int r = walk_chain(d, session, s, f, head, [&](int e) {
    int room;
    if ((err = extent_has_room(d, session, s, e, &room)) < 0) return -1;
    if (room) {
      *current = e;
      return 1;
    }
    return 0;
  });
  return err < 0 ? err : r;
}


// Gives f a free extent of s: 0 with (head, current), 1 when the segment is
// at 1600 extents with none free, negative on failure. The disk lock keeps
// the maps still between the separate fixes; no page is fixed twice at once
// (file numbers below 1022 share page 0 with entry 0).
int alloc_file_extent(C_DISK* d, int session, int s, int f, int* head, int* current) {
  // Each pass reads the free count, first free extent and segment size afresh, since an expansion
  // at the end of the previous pass has changed them.
  for (;;) {
    C_BUFFER* b;
    int r = disk_fix(d, session, disk_page_id(s, 0), 0, &b);
    if (r < 0) return r;
    int free_count = dir_head(b, 0), first = dir_current(b, 0), n = extent_count(d, s);
    disk_unfix(session, b);
    if (first != -1 && first < n && free_count != 0) {
      if (!extent_ok(d, s, first)) return disk_corrupt_chain(d, session, s, 0, first);
      int e = first, h, c;
      // Bits left from an earlier use would make pages look taken, so they are cleared before the
      // extent joins the chain.
      if ((r = set_extent_bits(d, session, s, e, 0)) < 0) return r;
      if ((r = read_entry(d, session, s, f, &h, &c)) < 0) return r;
      if ((r = disk_fix(d, session, disk_page_id(s, DISK_CHAIN_PAGE), 1, &b)) < 0) return r;
      // The extent goes in front of the old head. This also removes its -2 mark, so the scan below
      // cannot pick it again.
      chain_set(b, e, h);
      int new_first = -1;
      free_count--;
      if (free_count > 0) {
        // Looks for the lowest extent still marked free. If the count promised one but none is
        // marked, the count drops to 0 and the next request goes on to expansion.
        for (int x = 1; x < n && new_first < 0; x++)
          if (chain_get(b, x) == -2) new_first = x;
        if (new_first < 0) free_count = 0;
      }
      disk_unfix_dirty(session, b);
      h = e;
      // An existing current extent keeps its role. With chain 7, 3 and current 3, adding 9 gives
      // 9, 7, 3 with current still 3; had current been -1, it would become 9.
      if (c == -1) c = e;
      if ((r = write_entry(d, session, s, f, h, c)) < 0) return r;
      if ((r = disk_fix(d, session, disk_page_id(s, 0), 1, &b)) < 0) return r;
      dir_set(b, 0, free_count, new_first);
      disk_unfix_dirty(session, b);
      *head = h;
      *current = c;
      return TS_OK;
    }
    // 0 means the segment grew and the loop tries again; anything else, including the 1 for a
    // segment at its limit, goes to the caller.
    r = disk_expand_segment(d, session, s, DISK_GROW_EXTENTS);
    if (r != 0) return r;
  }
}

int segment_free_stats(C_DISK* d, int session, int s, int* fe, int* fp) {
  return disk_segment_free_stats(d, session, s, fe, fp);
}

// Tries segment s for f: 0 with room, 1 when there is none.
int try_segment(C_DISK* d, int session, int s, int f, bool new_extent, Room* out) {
  if (s < 1 || s >= disk_segment_count(d) || d->full[s]) return TS_NOT_FOUND;
  // Skips the segment and file pair that failed last, which saves repeating the chain walk and the
  // free count.
  if (s == d->no_room_segment && f == d->no_room_file) return TS_NOT_FOUND;
  int head, current, r;
  if ((r = read_entry(d, session, s, f, &head, &current)) < 0) return r;
  // A page request needs a new extent only when no current one is set; an extent request needs one
  // in any case.
  if (new_extent || current == -1) {
    r = alloc_file_extent(d, session, s, f, &head, &current);
    if (r < 0) return r;
    if (r == TS_OK && new_extent) {
      // The new extent is the chain's head.
      out->segment = s;
      out->head = head;
      out->current = head;
      return TS_OK;
    }
    if (r == TS_NOT_FOUND && !new_extent) {
      // No free extent is left, but pages freed earlier may have opened room in the file's own
      // chain, so that is searched before giving up.
      if ((r = find_current_extent(d, session, s, f, head, &current)) < 0) return r;
    } else if (r == TS_NOT_FOUND) {
      current = -1;
    }
  }
  if (current != -1 && !new_extent) {
    out->segment = s;
    out->head = head;
    out->current = current;
    return TS_OK;
  }
  int fe, fp;
  if ((r = segment_free_stats(d, session, s, &fe, &fp)) < 0) return r;
  // The full mark shuts the segment to all files, so it needs both free extents and free pages at
  // zero. The pair below covers the narrower case where only this file found nothing.
  if (fe == 0 && fp == 0) d->full[s] = 1;
  d->no_room_segment = s;
  d->no_room_file = f;
  return TS_NOT_FOUND;
}

// Tries the preferred segment, then the current one and those below it, then those above, and at
// last adds a segment. With pref 5, current segment 3 and six segments the order is 5, 3, 2, 1, 4.
// Only "no room" moves the search on: success and failure both end it at once.
int find_room(C_DISK* d, int session, int pref, int f, bool new_extent, Room* out) {
  if (pref < 1) pref = d->current_segment;
  int r = try_segment(d, session, pref, f, new_extent, out);
  if (r <= 0) return r;
  for (int s = d->current_segment; s >= 1; s--) {
    if (s == pref) continue;
    if ((r = try_segment(d, session, s, f, new_extent, out)) <= 0) return r;
  }
  for (int s = d->current_segment + 1; s < disk_segment_count(d); s++) {
    if (s == pref) continue;
    if ((r = try_segment(d, session, s, f, new_extent, out)) <= 0) return r;
  }
  int s;
  if ((r = disk_add_segment(d, session, &s)) < 0) return r;
  int head, current;
  r = alloc_file_extent(d, session, s, f, &head, &current);
  if (r == TS_OK) {
    out->segment = s;
    out->head = head;
    out->current = new_extent ? head : current;
    return TS_OK;
  }
  char* msg = session_message_buffer(session);
  // A text already in the buffer tells more about the cause, so the general one is used only when
  // it is empty.
  if (r > 0 && !msg[0]) sy_msg(msg, "disk may be full.");
  return TS_FAILED;
}

// After a page was taken from extent e: a full extent passes the current
// mark to the next extent of the chain with room.
int update_current(C_DISK* d, int session, int s, int f, int e) {
  int room, r;
  if ((r = extent_has_room(d, session, s, e, &room)) < 0) return r;
  if (room) return TS_OK;
  int head, current;
  if ((r = read_entry(d, session, s, f, &head, &current)) < 0) return r;
  int next;
  if ((r = find_current_extent(d, session, s, f, head, &next)) < 0) return r;
  // With no room anywhere in the chain next is -1, which makes the following page request ask for
  // a new extent.
  return write_entry(d, session, s, f, head, next);
}

int check_file_no(C_DISK* d, int session, int f) {
  // Number 0 is refused because directory entry 0 keeps the segment's free extents.
  if (f < 1 || f >= DISK_MAX_FILES) return sy_msg(session_message_buffer(session), "invalid file no %d (C2342).", f);
  (void)d;
  return TS_OK;
}

// 1 when extent x is in f's chain of s.
int in_chain(C_DISK* d, int session, int s, int f, int x, int* head_out) {
  int head, current, r;
  if ((r = read_entry(d, session, s, f, &head, &current)) < 0) return r;
  // Set even when x is not found, so that the caller can name the chain head in its error text.
  if (head_out) *head_out = head;
  int found = 0;
  r = walk_chain(d, session, s, f, head, [&](int e) {
    if (e == x) {
      found = 1;
      return 1;
    }
    return 0;
  });
  return r < 0 ? r : found;
}

}  // namespace

// Without a usable near_page any segment may serve. With one, the file must own its extent, and
// the page comes from that extent if it can: near page 200 of a segment means extent 200 / 64 = 3,
// pages 192 to 255.
int disk_alloc_page(C_DISK* d, int session, int f, int near_page, int* page_id) {
  char* msg = session_message_buffer(session);
  int r = check_file_no(d, session, f);
  if (r < 0) return r;
  std::lock_guard<std::mutex> g(d->lock);
  Room room;
  int page;
  if (near_page == -1 || disk_segment_of(near_page) < 1 || disk_segment_of(near_page) >= disk_segment_count(d)) {
    if ((r = find_room(d, session, -1, f, false, &room)) < 0) return r;
    if ((r = take_page(d, session, room.segment, room.current, &page)) < 0) return r;
    if (r == TS_NOT_FOUND) {
      // The current mark led to an extent with no free page. The mark is moved on and the search
      // repeated once; a second full extent is reported as an error.
      if ((r = update_current(d, session, room.segment, f, room.current)) < 0) return r;
      if ((r = find_room(d, session, -1, f, false, &room)) < 0) return r;
      if ((r = take_page(d, session, room.segment, room.current, &page)) < 0) return r;
      if (r == TS_NOT_FOUND) return sy_msg(msg, "cannot alloc page (C1232).");
    }
  } else {
    int s = disk_segment_of(near_page), x = disk_page_of(near_page) / DISK_EXTENT_PAGES, head;
    if ((r = in_chain(d, session, s, f, x, &head)) < 0) return r;
    if (r == 0)
      return sy_msg(msg, "file extent no = %d (seg_no=%d, start_ext_no=%d, ext_no=%d)\n", -1, s, head, x);
    room.segment = s;
    room.current = x;
    if ((r = take_page(d, session, s, x, &page)) < 0) return r;
    if (r == TS_NOT_FOUND) {
      // The near extent is full, so its segment is merely preferred from here on, and room may end
      // up naming another one.
      if ((r = find_room(d, session, s, f, false, &room)) < 0) return r;
      if ((r = take_page(d, session, room.segment, room.current, &page)) != 0) return TS_FAILED;
    }
  }
  // Must follow the taking of the page: if that was the extent's last free one, the current mark
  // has to leave it now.
  if ((r = update_current(d, session, room.segment, f, room.current)) < 0) return r;
  if (room.segment > d->current_segment) d->current_segment = room.segment;
  // A taken page lies in a data segment, inside the extents it has now.
  SY_ASSERT(room.segment >= 1 && room.segment < disk_segment_count(d));
  SY_ASSERT(page >= 0 && page < disk_segment_extents(d, room.segment) * DISK_EXTENT_PAGES);
  *page_id = disk_page_id(room.segment, page);
  return TS_OK;
}

// Here near_page only suggests a segment; the file need not own it. The result is the extent's
// first page, so extent 3 gives page 192 of its segment.
int disk_alloc_extent(C_DISK* d, int session, int f, int near_page, int* page_id) {
  int r = check_file_no(d, session, f);
  if (r < 0) return r;
  std::lock_guard<std::mutex> g(d->lock);
  int pref = d->current_segment;
  if (near_page != -1 && disk_segment_of(near_page) != 0 && disk_segment_of(near_page) < disk_segment_count(d))
    pref = disk_segment_of(near_page);
  Room room;
  if ((r = find_room(d, session, pref, f, true, &room)) < 0) return r;
  // All 64 pages count as taken at once, so later single-page requests cannot land in this extent
  // until some of them are freed.
  if ((r = set_extent_bits(d, session, room.segment, room.head, 1)) < 0) return r;
  if ((r = update_current(d, session, room.segment, f, room.head)) < 0) return r;
  if (room.segment > d->current_segment) d->current_segment = room.segment;
  *page_id = disk_page_id(room.segment, room.head * DISK_EXTENT_PAGES);
  return TS_OK;
}

// Ownership goes by extent: a page counts as owned when its extent is in the file's chain, whether
// or not its own bit is set. An out-of-range segment or file number gives 0 and no error.
int disk_page_owned(C_DISK* d, int session, int f, int page_id, int* owned) {
  int s = disk_segment_of(page_id);
  *owned = 0;
  if (s < 1 || s >= disk_segment_count(d) || f < 1 || f >= DISK_MAX_FILES) return TS_OK;
  int r = in_chain(d, session, s, f, disk_page_of(page_id) / DISK_EXTENT_PAGES, nullptr);
  if (r < 0) return r;
  *owned = r;
  return TS_OK;
}

// Unlinks the extent, marks it free and then brings entry 0 and the bitmap into line. The caller
// holds the disk lock. An extent that is not in the file's chain is left alone and still returns
// TS_OK.
int disk_release_extent_locked(C_DISK* d, int session, int s, int f, int x) {
  int head, current, r;
  if ((r = read_entry(d, session, s, f, &head, &current)) < 0) return r;
  C_BUFFER* ch;
  if ((r = disk_fix(d, session, disk_page_id(s, DISK_CHAIN_PAGE), 1, &ch)) < 0) return r;
  int prev = -1, e = head, found = 0;
  for (int steps = 0; e != -1; steps++) {
    if (!extent_ok(d, s, e) || steps >= DISK_MAX_EXTENTS) {
      disk_unfix(session, ch);
      return disk_corrupt_chain(d, session, s, f, e);
    }
    if (e == x) {
      found = 1;
      break;
    }
    prev = e;
    e = chain_get(ch, e);
  }
  if (!found) {
    disk_unfix(session, ch);
    return TS_OK;
  }
  // Read before x gets its -2 mark, which overwrites the link to the rest of the chain.
  int next = chain_get(ch, x);
  if (prev == -1)
    head = next;
  else
    chain_set(ch, prev, next);
  chain_set(ch, x, -2);
  disk_unfix_dirty(session, ch);
  if (head == -1 || current == x) current = -1;
  // The entry may share page 0 with entry 0, so it is written and unfixed before page 0 is fixed
  // below.
  if ((r = write_entry(d, session, s, f, head, current)) < 0) return r;
  C_BUFFER* p0;
  if ((r = disk_fix(d, session, disk_page_id(s, 0), 1, &p0)) < 0) return r;
  int free_count = dir_head(p0, 0) + 1, first = dir_current(p0, 0);
  // Keeps the lowest free extent first: with first = 9, releasing 4 makes it 4, while releasing 12
  // leaves 9.
  if (first == -1 || x < first) first = x;
  dir_set(p0, 0, free_count, first);
  disk_unfix_dirty(session, p0);
  if ((r = set_extent_bits(d, session, s, x, 0)) < 0) return r;
  int counted;
  if ((r = disk_count_free_extents(d, session, s, &counted)) < 0) return r;
  // The stored count was only raised by one; if it had drifted from the chain page, the counted
  // value replaces it.
  if (counted != free_count) {
    if ((r = disk_fix(d, session, disk_page_id(s, 0), 1, &p0)) < 0) return r;
    dir_set(p0, 0, counted, dir_current(p0, 0));
    disk_unfix_dirty(session, p0);
  }
  d->full[s] = 0;
  if (d->no_room_segment == s && d->no_room_file == f) d->no_room_segment = d->no_room_file = -1;
  return TS_OK;
}

// Clears the page's bit, and gives the whole extent back once none of its 64 pages is in use. The
// page must lie in an extent of file f, else the call fails and changes nothing.
int disk_free_page(C_DISK* d, int session, int f, int page_id) {
  char* msg = session_message_buffer(session);
  int s = disk_segment_of(page_id), p = disk_page_of(page_id), x = p / DISK_EXTENT_PAGES;
  if (page_id < 0 || s < 1 || s >= disk_segment_count(d)) return sy_msg(msg, "cannot delete page %d (owner %d).", page_id, f);
  std::lock_guard<std::mutex> g(d->lock);
  int r = in_chain(d, session, s, f, x, nullptr);
  if (r < 0) return r;
  if (r == 0) return sy_msg(msg, "cannot delete page %d (owner %d).", page_id, f);
  C_BUFFER* b;
  if ((r = disk_fix(d, session, bitmap_page(s, p), 1, &b)) < 0) return r;
  bit_put(b->page, bitmap_bit(p), 0);
  int first = bitmap_bit(x * DISK_EXTENT_PAGES), any = 0;
  for (int i = 0; i < DISK_EXTENT_PAGES; i++) any |= bit_test(b->page, first + i);
  disk_unfix_dirty(session, b);
  int head, current;
  if ((r = read_entry(d, session, s, f, &head, &current)) < 0) return r;
  if (any) {
    // The extent has room again, so it becomes current if the file had none. An existing current
    // extent stays.
    if (current == -1 && (r = write_entry(d, session, s, f, head, x)) < 0) return r;
  } else {
    if (current == x && (r = write_entry(d, session, s, f, head, -1)) < 0) return r;
    if ((r = disk_release_extent_locked(d, session, s, f, x)) < 0) return r;
  }
  // The freed page is room again, so the segment must be open to later searches.
  d->full[s] = 0;
  if (d->no_room_segment == s && d->no_room_file == f) d->no_room_segment = d->no_room_file = -1;
  return TS_OK;
}

// Gives back the file's extents segment by segment, and only then updates the volume header: the
// number's bit, the lowest freed number and the count of files in use. A failure on the way
// returns at once, with earlier segments already released.
int disk_delete_file(C_DISK* d, int session, int f) {
  int r = check_file_no(d, session, f);
  if (r < 0) return r;
  if ((r = disk_file_entry_io(d, session, nullptr, f, 2)) < 0) return r;
  std::lock_guard<std::mutex> g(d->lock);
  for (int s = 1; s < disk_segment_count(d); s++) {
    int head, current;
    if ((r = read_entry(d, session, s, f, &head, &current)) < 0) return r;
    if (head == -1) continue;
    if ((r = write_entry(d, session, s, f, head, -1)) < 0) return r;
    // The chain is copied first because a release rewrites the links and needs the chain page for
    // writing, which the walk holds fixed. Releasing in chain order finds each extent at the head,
    // in one step.
    std::vector<int> chain;
    r = walk_chain(d, session, s, f, head, [&](int e) {
      chain.push_back(e);
      return 0;
    });
    if (r < 0) return r;
    for (int e : chain)
      if ((r = disk_release_extent_locked(d, session, s, f, e)) < 0) return r;
  }
  C_BUFFER* h;
  if ((r = disk_fix(d, session, 0, 1, &h)) < 0) return r;
  bit_put(h->page + VH_FILE_BITMAP, f, 0);
  // Read as signed, so a stored 0xFFFF is -1, meaning no freed number is noted yet.
  int lowest = (int16_t)sy_get_le16(h->page + VH_LOWEST_FREED);
  if (lowest == -1 || f < lowest) sy_put_le16(h->page + VH_LOWEST_FREED, (uint16_t)f);
  int in_use = (int16_t)sy_get_le16(h->page + VH_FILES_IN_USE);
  if (in_use > 0) sy_put_le16(h->page + VH_FILES_IN_USE, (uint16_t)(in_use - 1));
  disk_unfix_dirty(session, h);
  return TS_OK;
}
