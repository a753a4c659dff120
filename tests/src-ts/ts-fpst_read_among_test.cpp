// The read of a key among candidate rowids (the other word of an AND)
// against the model and against the plain read-and-merge: the whole read
// of the key, then only its posts whose rowids are candidates. Lists of
// every chain form (inline head, single record, ring pages with a tail,
// runs of 64 pages with SKIP links), candidates few and many, at page
// boundaries, on deleted posts, before and after the list.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "src-ts/ts-fpst-chain.h"
#include "src-ts/ts-fpst-text.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-fpst_fixture.h"
#include "tests/src-ts/ts-fpst_pack_posts.h"
#include "tests/src-ts/ts-fpst_read_back.h"

namespace {

struct Post {
  int32_t rowid;
  int klass;
  std::vector<uint16_t> locs;
  bool deleted = false;
  bool operator==(const Post& o) const { return rowid == o.rowid && klass == o.klass && locs == o.locs; }
};

std::ostream& operator<<(std::ostream& os, const Post& p) { return os << p.rowid; }

// Posts with gaps of 1 to 40 rowids, now and then one wider than a delta
// (so that a full rowid part falls inside an area), or every rowid when
// dense; 0 to 15 locations with one- and two-byte deltas.
std::vector<Post> make_posts(int n, unsigned seed, bool dense = false) {
  std::mt19937 rng(seed);
  std::vector<Post> posts;
  int32_t rowid = 0;
  for (int i = 0; i < n; i++) {
    rowid += dense ? 1 : 1 + (int32_t)(rng() % (i % 97 == 0 ? 30000 : 40));
    Post p{rowid, (int)(rng() % 8), {}};
    uint16_t loc = 0;
    for (int k = (int)(rng() % 16); k > 0; k--) p.locs.push_back(loc += (uint16_t)(rng() % 300));
    posts.push_back(p);
  }
  return posts;
}

// How a case stores its list.
enum Layout { kInline, kSingle, kRing, kRuns };

struct AmongKey : ::testing::Test {
  FpstMemFile f;
  T_FPST_INDEX ix = f.index(FPST_TYPE_TEXT, 0, true);
  char msg[SY_MSG_SIZE] = "";
  T_POST_HEAD head = {-1, 0};
  int fixes = 0;      // page fixes of the reads
  int most_held = 0;  // the most pages a read held fixed at once
  std::map<int32_t, int> page_fixes;  // the reads' fixes of each page

  // Counts the reads' fixes through the seam.
  static int counting_fix(void* c, char* msg, int32_t id, int exclusive, C_BUFFER** out) {
    AmongKey* t = (AmongKey*)c;
    t->fixes++;
    t->page_fixes[id]++;
    const int rc = FpstMemFile::fix(&t->f, msg, id, exclusive, out);
    t->most_held = std::max(t->most_held, t->f.fixed);
    return rc;
  }
  T_FPST_INDEX counted_index() {
    T_FPST_INDEX counted = ix;
    counted.pages.ctx = this;
    counted.pages.fix = counting_fix;
    counted.pages.unfix = counting_unfix;
    fixes = most_held = 0;
    page_fixes.clear();
    return counted;
  }
  static void counting_unfix(void* c, C_BUFFER* b) { FpstMemFile::unfix(&((AmongKey*)c)->f, b); }

  // The posts packed by data areas, as a writer packs them.
  std::vector<uint8_t> pack(const std::vector<Post>& posts) {
    std::vector<uint8_t> buf;
    EXPECT_TRUE(pack_posts_as_writer(msg, posts, &buf)) << msg;
    return buf;
  }

  void store(const std::vector<Post>& posts, Layout layout) {
    if (layout == kInline) {
      ASSERT_EQ(posts.size(), 1u);
      uint8_t e[FPST_ENTRY_MAX];
      int len;
      const Post& p = posts[0];
      ASSERT_EQ(fpst_encode_post(msg, p.rowid, (int)p.locs.size(), p.klass, p.locs.data(), e, &len), 0);
      ASSERT_LE(len, FPST_INLINE_BYTES);
      uint8_t in[FPST_INLINE_BYTES] = {};
      memcpy(in, e, (size_t)len);
      head = {(int32_t)sy_get_le32(in), (int32_t)sy_get_le32(in + 4)};
      return;
    }
    const std::vector<uint8_t> buf = pack(posts);
    if (layout == kRuns)
      ASSERT_EQ(fpst_write_runs(&ix.pages, ix.extents, msg, buf.data(), (int)buf.size(), &head), 0) << msg;
    else
      ASSERT_EQ(fpst_store_post_data(&ix.pages, msg, buf.data(), (int)buf.size(), &head), 0) << msg;
    T_CHAIN_FORM form;
    ASSERT_EQ(fpst_chain_type(&ix.pages, msg, head, &form), 0) << msg;
    if (layout == kSingle) {
      EXPECT_EQ(form.type, 3);
    } else if (layout == kRing) {
      EXPECT_GE(form.type, 5);
    }
  }

  // Sets the deleted mark of the model's deleted posts in the stored list.
  void mark_deleted(const std::vector<Post>& posts) {
    std::vector<int32_t> gone;
    for (const Post& p : posts)
      if (p.deleted) gone.push_back(p.rowid);
    if (gone.empty()) return;
    struct Mark {
      const std::vector<int32_t>* gone;
      static int fn(void* c, char* msg, uint8_t* a, int n) {
        const std::vector<int32_t>& g = *((Mark*)c)->gone;
        int marked;
        return fpst_mark_rowids_in_area(msg, FPST_TYPE_TEXT, a, n, g.data(), (int)g.size(), &marked) < 0
                   ? -1
                   : (marked ? 2 : 0);
      }
    } m{&gone};
    ASSERT_EQ(fpst_walk_areas_for_change(&ix.pages, msg, head, Mark::fn, &m), 0) << msg;
  }

  // The first rowid of every data area in reading order.
  std::vector<int32_t> area_firsts() {
    std::vector<int32_t> out;
    auto fn = [](void* c, char*, const uint8_t* a, int n) {
      if (n >= 4) ((std::vector<int32_t>*)c)->push_back((int32_t)(sy_get_be32(a) & FPST_ROWID_MASK));
      return 0;
    };
    EXPECT_EQ(fpst_walk_areas(&ix.pages, msg, head, fn, &out), 0) << msg;
    return out;
  }

  // One read: among candidates, or the whole key (among null).
  std::vector<Post> read(int32_t post_count, const std::vector<int32_t>* among, int* pages = nullptr) {
    const T_FPST_INDEX counted = counted_index();
    std::vector<TextPost> got;
    EXPECT_EQ(read_text_posts(&counted, msg, 3, head, post_count, &got, post_count, among, pages), 0) << msg;
    EXPECT_EQ(f.fixed, 0);
    // A ring page and the next one whose first rowid ends its range.
    EXPECT_LE(most_held, 2);
    std::vector<Post> out;
    for (const TextPost& p : got) out.push_back({p.rowid, p.klass, p.locations});
    return out;
  }
};

// The posts of the list whose rowids are candidates.
std::vector<Post> keep_among(const std::vector<Post>& posts, const std::vector<int32_t>& among) {
  std::vector<Post> out;
  for (const Post& p : posts)
    if (std::binary_search(among.begin(), among.end(), p.rowid)) out.push_back(p);
  return out;
}

std::vector<Post> live(std::vector<Post> posts) {
  posts.erase(std::remove_if(posts.begin(), posts.end(), [](const Post& p) { return p.deleted; }), posts.end());
  return posts;
}

// The candidates of a case, from the list's rowids and its areas' first
// rowids.
using Pick = std::function<std::vector<int32_t>(const std::vector<Post>&, const std::vector<int32_t>& firsts)>;

std::vector<int32_t> every(const std::vector<Post>& posts, int step, int from = 0) {
  std::vector<int32_t> out;
  for (size_t i = (size_t)from; i < posts.size(); i += (size_t)step) out.push_back(posts[i].rowid);
  return out;
}

// The rowid just before each area's first rowid, the first rowid itself,
// and the gaps next to them (no post has those).
std::vector<int32_t> boundaries(const std::vector<Post>& posts, const std::vector<int32_t>& firsts) {
  std::vector<int32_t> out;
  for (int32_t r : firsts) {
    auto it = std::lower_bound(posts.begin(), posts.end(), r, [](const Post& p, int32_t v) { return p.rowid < v; });
    if (it != posts.begin()) {
      out.push_back(std::prev(it)->rowid);
      out.push_back(std::prev(it)->rowid + 1);
    }
    out.push_back(r - 1);
    out.push_back(r);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  out.erase(std::remove_if(out.begin(), out.end(), [](int32_t v) { return v < 0; }), out.end());
  return out;
}

struct AmongCase {
  const char* name;
  int posts;
  Layout layout;
  int delete_every;  // every n-th post deleted (0: none)
  Pick pick;
  bool dense = false;  // every rowid a post: each page's last post lies
                       // just below the next page's first
};

// The last post before each area's first rowid.
std::vector<int32_t> page_ends(const std::vector<Post>& posts, const std::vector<int32_t>& firsts) {
  std::vector<int32_t> out;
  for (int32_t r : firsts) {
    auto it = std::lower_bound(posts.begin(), posts.end(), r, [](const Post& p, int32_t v) { return p.rowid < v; });
    if (it != posts.begin()) out.push_back(std::prev(it)->rowid);
  }
  out.push_back(posts.back().rowid);
  return out;
}

const AmongCase kCases[] = {
    {"few among many, and rowids no post has", 4000, kRing, 0,
     [](const std::vector<Post>& p, const std::vector<int32_t>&) {
       std::vector<int32_t> c = every(p, 397, 5);
       for (size_t i = 0; i < p.size(); i += 500) c.push_back(p[i].rowid + 1 == p[i + 1].rowid ? 0 : p[i].rowid + 1);
       std::sort(c.begin(), c.end());
       c.erase(std::unique(c.begin(), c.end()), c.end());
       return c;
     }},
    {"as many candidates as posts, half of them the list's", 4000, kRing, 0,
     [](const std::vector<Post>& p, const std::vector<int32_t>&) {
       std::vector<int32_t> c;
       for (size_t i = 0; i < p.size(); i++) c.push_back(i % 2 ? p[i].rowid : p[i].rowid - 1);
       std::sort(c.begin(), c.end());
       c.erase(std::unique(c.begin(), c.end()), c.end());
       return c;
     }},
    {"every post a candidate", 4000, kRing, 0,
     [](const std::vector<Post>& p, const std::vector<int32_t>&) { return every(p, 1); }},
    {"no candidates", 4000, kRing, 0,
     [](const std::vector<Post>&, const std::vector<int32_t>&) { return std::vector<int32_t>{}; }},
    {"rowids at and next to every page boundary", 4000, kRing, 0, boundaries},
    {"the last post only: the tail", 4000, kRing, 0,
     [](const std::vector<Post>& p, const std::vector<int32_t>&) { return std::vector<int32_t>{p.back().rowid}; }},
    {"the first post only", 4000, kRing, 0,
     [](const std::vector<Post>& p, const std::vector<int32_t>&) { return std::vector<int32_t>{p.front().rowid}; }},
    {"all before the first post and after the last", 4000, kRing, 0,
     [](const std::vector<Post>& p, const std::vector<int32_t>&) {
       return std::vector<int32_t>{0, p.front().rowid - 1, p.back().rowid + 1, p.back().rowid + 5000};
     }},
    {"deleted posts among the candidates", 4000, kRing, 3,
     [](const std::vector<Post>& p, const std::vector<int32_t>&) { return every(p, 7); }},
    {"a one-page list", 60, kSingle, 0,
     [](const std::vector<Post>& p, const std::vector<int32_t>&) { return every(p, 9, 2); }},
    {"a one-page list with deleted posts", 60, kSingle, 2,
     [](const std::vector<Post>& p, const std::vector<int32_t>&) { return every(p, 3); }},
    {"an inline post, found", 1, kInline, 0,
     [](const std::vector<Post>& p, const std::vector<int32_t>&) {
       return std::vector<int32_t>{p[0].rowid - 1, p[0].rowid};
     }},
    {"an inline post, not a candidate", 1, kInline, 0,
     [](const std::vector<Post>& p, const std::vector<int32_t>&) { return std::vector<int32_t>{p[0].rowid + 1}; }},
    {"runs of 64 pages: candidates in the first and the last run", 40000, kRuns, 0,
     [](const std::vector<Post>& p, const std::vector<int32_t>&) {
       return std::vector<int32_t>{p[3].rowid, p[p.size() - 3].rowid};
     }},
    {"runs of 64 pages: rowids at and next to every page boundary", 40000, kRuns, 5, boundaries},
    {"every rowid a post: the last post of every page", 4000, kRing, 0, page_ends, true},
    {"every rowid a post, in runs: the last post of every page", 40000, kRuns, 0, page_ends, true},
};

TEST_F(AmongKey, EqualsTheWholeReadMergedWithTheCandidates) {
  for (const AmongCase& c : kCases) {
    SCOPED_TRACE(c.name);
    FpstMemFile fresh;
    f.pages.swap(fresh.pages);
    f.room.clear();
    std::vector<Post> posts = make_posts(c.posts, 31 + (unsigned)c.posts, c.dense);
    if (c.layout == kInline) posts[0].locs = {4, 6};  // an entry that fits the head
    for (size_t i = 0; c.delete_every > 0 && i < posts.size(); i += (size_t)c.delete_every) posts[i].deleted = true;
    store(posts, c.layout);
    mark_deleted(posts);
    const int32_t count = (int32_t)live(posts).size();
    const std::vector<int32_t> firsts = c.layout == kInline ? std::vector<int32_t>{} : area_firsts();
    const std::vector<int32_t> among = c.pick(posts, firsts);
    ASSERT_TRUE(std::is_sorted(among.begin(), among.end()));
    const std::vector<Post> whole = read(count, nullptr);
    ASSERT_EQ(whole, live(posts));
    const std::vector<Post> got = read(count, &among);
    EXPECT_EQ(got, keep_among(whole, among));
    EXPECT_EQ(got, keep_among(live(posts), among));
  }
}

// The read among candidates as the search's word reader takes it: no
// locations (rowids alone, or with counts and classes) and the table's
// highest rowid as a bound, which leaves out the candidates' posts above
// it and counts them as skipped.
TEST_F(AmongKey, WithoutLocationsAndBelowTheTablesHighestRowid) {
  std::vector<Post> posts = make_posts(4000, 5);
  for (size_t i = 0; i < posts.size(); i += 5) posts[i].deleted = true;
  store(posts, kRing);
  mark_deleted(posts);
  const std::vector<Post> alive = live(posts);
  std::vector<int32_t> among = every(posts, 3, 1);
  among.push_back(posts.back().rowid + 7);
  struct Form {
    const char* name;
    bool counts;
    int32_t highest;  // -1: no bound
  };
  const Form forms[] = {
      {"rowids alone", false, -1},
      {"counts and classes", true, -1},
      {"counts and classes, bounded in the middle of the list", true, posts[2001].rowid},
      {"rowids alone, bounded below the first post", false, posts[0].rowid - 1},
  };
  for (const Form& fm : forms) {
    SCOPED_TRACE(fm.name);
    const size_t cap = among.size();
    std::vector<int32_t> rowids(cap);
    std::vector<uint8_t> counts(cap), classes(cap);
    T_POST_READ rd = {};
    rd.rowids = rowids.data();
    rd.counts = fm.counts ? counts.data() : nullptr;
    rd.classes = fm.counts ? classes.data() : nullptr;
    rd.capacity = (int)cap;
    rd.highest_rowid = fm.highest;
    rd.among = among.data();
    rd.namong = (int)among.size();
    ASSERT_EQ(fpst_read_chain_posts_among(&ix, msg, 3, head, (int32_t)alive.size(), INT32_MAX, &rd), 0) << msg;
    std::vector<Post> want;
    int skipped = 0;
    for (const Post& p : keep_among(alive, among)) {
      if (fm.highest >= 0 && p.rowid > fm.highest)
        skipped++;
      else
        want.push_back(p);
    }
    ASSERT_EQ(rd.stored, (int)want.size());
    EXPECT_EQ(rd.skipped, skipped);
    for (size_t i = 0; i < want.size(); i++) {
      ASSERT_EQ(rowids[i], want[i].rowid) << i;
      if (fm.counts) {
        ASSERT_EQ(counts[i], want[i].locs.size()) << i;
        ASSERT_EQ(classes[i], want[i].klass) << i;
      }
    }
  }
  EXPECT_EQ(f.fixed, 0);
}

// A read among candidates that has what it wants stops at that record,
// though candidates lie past it: the posts up to the highest rowid wanted,
// or as many as the caller has room for.
TEST_F(AmongKey, StopsAtTheRecordThatEndsTheRead) {
  const std::vector<Post> posts = make_posts(4000, 23);
  store(posts, kRing);
  const std::vector<int32_t> firsts = area_firsts();
  const std::vector<int32_t> among = every(posts, 3);
  const int32_t bound = posts[2001].rowid;
  // The areas up to the bound's; each holds candidates.
  const int upto_bound = (int)(std::upper_bound(firsts.begin(), firsts.end(), bound) - firsts.begin());
  ASSERT_GT(upto_bound, 1);
  ASSERT_LT(upto_bound, (int)firsts.size() - 1);
  struct Case {
    const char* name;
    int capacity;
    int32_t highest_wanted;
    int records;  // the records the read decodes
  };
  const Case cases[] = {
      {"the highest rowid wanted in the middle of the list", (int)among.size(), bound, upto_bound},
      {"room for ten posts", 10, INT32_MAX, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> rowids(among.size());
    T_POST_READ rd = {};
    rd.rowids = rowids.data();
    rd.capacity = c.capacity;
    rd.highest_rowid = -1;
    rd.among = among.data();
    rd.namong = (int)among.size();
    ASSERT_EQ(fpst_read_chain_posts_among(&ix, msg, 3, head, (int32_t)posts.size(), c.highest_wanted, &rd), 0)
        << msg;
    EXPECT_EQ(rd.pages_read, c.records);
    EXPECT_EQ(f.fixed, 0);
  }
}

// What the skipping saves: a few candidates decode a few areas, and over
// runs of 64 pages the pages of the runs without a candidate stay unfixed.
TEST_F(AmongKey, ReadsOnlyTheRecordsThatCanHoldACandidate) {
  const std::vector<Post> posts = make_posts(40000, 77);
  store(posts, kRuns);
  const int32_t count = (int32_t)posts.size();
  const int areas = (int)area_firsts().size();
  ASSERT_GT(areas, 2 * 64);
  int pages = 0;
  read(count, nullptr, &pages);
  const int whole_fixes = fixes;
  EXPECT_EQ(pages, areas);
  const std::vector<int32_t> among = {posts[10].rowid, posts[count / 2].rowid, posts[count - 10].rowid};
  EXPECT_EQ(read(count, &among, &pages), keep_among(posts, among));
  EXPECT_LE(pages, 3);
  // The pages of the middle runs that hold no candidate are passed over by
  // their SKIP links.
  EXPECT_LT(fixes, whole_fixes / 3) << whole_fixes;
}

// A run passed over costs one fix of the next run's first page: the fix
// that gives the first rowid the jump is decided on is the one the walk
// goes on from. With the only candidate on the last run's first page,
// every run is passed over from its first page.
TEST_F(AmongKey, PassingOverARunFixesTheNextRunsFirstPageOnce) {
  const std::vector<Post> posts = make_posts(40000, 77);
  store(posts, kRuns);
  T_CHAIN_FORM form;
  ASSERT_EQ(fpst_chain_type(&ix.pages, msg, head, &form), 0) << msg;
  std::vector<int32_t> runs;  // the first pages the SKIP links name
  T_CHAIN_HEADER h;
  for (int32_t p = form.first;; p = h.skip) {
    fpst_get_chain_header(page_record_ptr(f.page(p), 0), &h);
    if (h.skip == -1) break;
    runs.push_back(h.skip);
    ASSERT_LT(runs.size(), 1000u);
  }
  ASSERT_GE(runs.size(), 2u);
  const uint8_t* area = page_record_ptr(f.page(runs.back()), 0) + FPST_CHAIN_HEADER;
  const std::vector<int32_t> among = {(int32_t)(sy_get_be32(area) & FPST_ROWID_MASK)};
  const std::vector<Post> got = read((int32_t)posts.size(), &among);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got, keep_among(posts, among));
  for (int32_t p : runs) EXPECT_EQ(page_fixes[p], 1) << p;
}

// A ring page that cannot be read, or whose record is no chain record,
// fails every read among candidates that must pass it or know the range
// it ends (that of the page before it), with the page's own message, and
// leaves nothing fixed; candidates that all lie before that stay readable.
TEST_F(AmongKey, AFaultyRingPageFailsTheReadsThatMustPassIt) {
  const std::vector<Post> posts = make_posts(4000, 19);
  store(posts, kRing);
  const int32_t count = (int32_t)posts.size();
  // The pages of the areas in reading order, and their first rowids.
  std::vector<std::pair<int32_t, int32_t>> areas;  // page, first rowid
  struct Spot {
    FpstMemFile* f;
    std::vector<std::pair<int32_t, int32_t>>* out;
  } spot{&f, &areas};
  auto fn = [](void* c, char*, const uint8_t* a, int) {
    Spot* s = (Spot*)c;
    for (auto& [id, img] : s->f->pages)
      if (a >= img->page && a < img->page + BCACHE_PAGE_SIZE)
        s->out->push_back({id, (int32_t)(sy_get_be32(a) & FPST_ROWID_MASK)});
    return 0;
  };
  ASSERT_EQ(fpst_walk_areas(&ix.pages, msg, head, fn, &spot), 0) << msg;
  ASSERT_GT(areas.size(), 7u);
  const int bad = 4;  // a full page inside the ring
  const int32_t bad_page = areas[bad].first;
  auto posts_in = [&](int from, int to) {  // the posts of areas [from, to)
    std::vector<int32_t> out;
    for (const Post& p : posts)
      if (p.rowid >= areas[(size_t)from].second &&
          (to >= (int)areas.size() || p.rowid < areas[(size_t)to].second))
        out.push_back(p.rowid);
    return out;
  };
  struct Candidates {
    const char* name;
    std::vector<int32_t> among;
    bool fails;
  };
  const Candidates picks[] = {
      {"all on the pages before the page before it", posts_in(0, bad - 1), false},
      {"one on the page before it, whose range it ends", {posts_in(bad - 1, bad)[7]}, true},
      {"on it", {posts_in(bad, bad + 1)[3]}, true},
      {"past it only", posts_in(bad + 2, (int)areas.size()), true},
      {"every post", posts_in(0, (int)areas.size()), true},
  };
  struct Fault {
    const char* name;
    std::function<void(bool)> set;  // on, or off again
    std::string message;
  };
  const Fault faults[] = {
      {"the page cannot be read", [&](bool on) { f.fail_fix = on ? bad_page : -1; },
       "cannot read page " + std::to_string(bad_page) + "."},
      {"its record has no chain flag",
       [&](bool on) {
         if (on)
           rpage_clear_record_flags(f.page(bad_page), 0, FPST_CHAIN_FLAG);
         else
           page_set_record_flags(f.page(bad_page), 0, FPST_CHAIN_FLAG);
       },
       "post record " + std::to_string(bad_page) + ".0 corrupt (length 4064)."},
  };
  for (const Fault& fault : faults) {
    for (const Candidates& c : picks) {
      SCOPED_TRACE(std::string(fault.name) + " / " + c.name);
      ASSERT_TRUE(std::is_sorted(c.among.begin(), c.among.end()));
      fault.set(true);
      const T_FPST_INDEX counted = counted_index();
      std::vector<TextPost> got;
      msg[0] = '\0';
      const int rc = read_text_posts(&counted, msg, 3, head, count, &got, count, &c.among);
      fault.set(false);
      EXPECT_EQ(f.fixed, 0);
      EXPECT_LE(most_held, 2);
      if (c.fails) {
        EXPECT_LT(rc, 0);
        EXPECT_EQ(std::string(msg), fault.message);
      } else {
        ASSERT_EQ(rc, 0) << msg;
        std::vector<Post> out;
        for (const TextPost& p : got) out.push_back({p.rowid, p.klass, p.locations});
        EXPECT_EQ(out, keep_among(posts, c.among));
      }
    }
  }
}

}  // namespace
