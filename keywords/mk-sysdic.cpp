// Loading and checking the system dictionary; see mk-sysdic.h.
#include "keywords/mk-sysdic.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "keywords/mk-crc16.h"
#include "sys/sy-bytes.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Finds the dictionary file, reads it whole and checks its structure before anything searches it.
// mardok_load_dictionaries drives the steps: set the path, pick the file, read it, parse it, then
// set up the user dictionary. Parsing splits the bytes into seven sections, three per trie and one
// of syllable flags, and runs a trie_check over each trie. The dictionary takes the buffer over
// only when every check has passed, which decides who frees it on failure.
const int kHeader = 28;
const int kTrailer = 29;

int corrupt(char* msg, const char* path, int site) {
  sy_msg(msg, "'%s' may be corrupted (C0173%d).", path, site);
  return -9;
}

uint32_t get24(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16); }

// Structure checks of one trie. Offsets only ever point forward (a child or
// entry at offset 0 from its node would be the node itself), so a walk over
// the nodes ends; a bitmap keeps shared nodes from being walked twice.
struct trie_check {
  const mardok_dic_trie* t;
  std::vector<uint8_t> seen_node;
  std::vector<uint8_t> seen_entry;

  // A record's first byte picks its form by the top two bits and carries a count in the low six.
  // 0x43 has form 01 and count 3: 1 + 2 * 3 = 7 bytes and then the tag byte, so 8 bytes must fit
  // from off.
  bool morph_ok(uint32_t index) {
    if (index >= (uint32_t)t->n_offsets) return false;
    uint32_t off = sy_get_le16(t->offsets + 2 * index);
    const uint8_t* m = t->morphs;
    int64_t size = t->morph_size;
    if (off >= size) return false;
    uint8_t u = m[off];
    int64_t need = 1;
    int k = u & 0x3F;
    if ((u & 0xC0) == 0xC0) {
      if (off + 3 > size) return false;
      int z = m[off + 1], x = m[off + 2];
      if (z < k) return false;
      need = 3 + 2 * (int64_t)x;
    } else if (u & 0x80) {
      if (off + 2 > size) return false;
      if (m[off + 1] < k) return false;
      need = 2;
    } else if (u & 0x40) {
      need = 1 + 2 * (int64_t)k;
    }
    return off + need + 1 <= size;  // the tag byte
  }

  // n groups follow the first byte. Each group byte has a reference count in its low six bits, and
  // its two top bits each add one byte to skip before the references.
  bool list_ok(int64_t at) {
    const uint8_t* a = t->area;
    int64_t size = t->area_size;
    if (at >= size) return false;
    int n = a[at] & 0x3F;
    int64_t p = at + 1;
    for (int i = 0; i < n; i++) {
      if (p >= size) return false;
      uint8_t g = a[p++];
      p += ((g & 0x80) ? 1 : 0) + ((g & 0x40) ? 1 : 0);
      for (int j = 0; j < (g & 0x3F); j++) {
        if (p >= size) return false;
        uint32_t ref = a[p++];
        if (ref & 0x80) {
          if (p >= size) return false;
          // Two-byte form, high part first: 0x81 0x05 is reference 261.
          ref = ((ref & 0x7F) << 8) | a[p++];
        }
        if (!morph_ok(ref)) return false;
      }
      if (p > size) return false;
    }
    return true;
  }

  bool entry_ok(int64_t e) {
    if (e < 0 || e >= t->area_size) return false;
    if (seen_entry[e]) return true;
    // Marked before the checks are done; a failing one ends the whole run, so the early true above
    // cannot hide it.
    seen_entry[e] = 1;
    uint8_t f = t->area[e];
    // An entry with neither list bit is refused by the search itself
    // (status 5); its bytes are still in bounds.
    if ((f & 0xC0) == 0xC0) {
      // This form has a 24-bit distance after the flag byte: one list starts at e + 4, the other
      // that distance from e.
      if (e + 4 > t->area_size) return false;
      uint32_t w = get24(t->area + e + 1);
      if (w == 0) return false;
      return list_ok(e + w) && list_ok(e + 4);
    }
    if ((f & 0xC0) == 0) return true;
    return list_ok(e);
  }

  // One node; its child nodes go on the walk's own stack, since a crafted
  // file can chain nodes far deeper than the call stack could follow.
  bool node_ok(int64_t o, std::vector<int64_t>* todo) {
    if (o < 0 || o + 2 > t->area_size) return false;
    if (seen_node[o]) return true;
    seen_node[o] = 1;
    const uint8_t* a = t->area;
    uint16_t h = sy_get_le16(a + o);
    int64_t p = o + 2;
    // The top bit of the head word adds a 3-byte entry offset. With h = 0x8002 the node spans 2 +
    // 3 + 5 * 2 = 15 bytes: keys from o + 5, values from o + 9.
    if (h & 0x8000) {
      if (p + 3 > t->area_size) return false;
      uint32_t v = get24(a + p) & 0x7FFFFF;
      if (v == 0 || !entry_ok(o + v)) return false;
      p += 3;
    }
    int64_t n = h & 0x7FFF;
    if (p + 5 * n > t->area_size) return false;
    const uint8_t* keys = a + p;
    const uint8_t* vals = a + p + 2 * n;
    for (int64_t i = 0; i < n; i++) {
      if (i > 0 && sy_get_le16(keys + 2 * i) <= sy_get_le16(keys + 2 * (i - 1))) return false;
      uint32_t v = get24(vals + 3 * i);
      uint32_t rel = v & 0x7FFFFF;
      if (rel == 0) return false;
      if (v & 0x800000) {
        if (!entry_ok(o + rel)) return false;
      } else {
        todo->push_back(o + rel);
      }
    }
    return true;
  }

  bool run() {
    seen_node.assign((size_t)t->area_size, 0);
    seen_entry.assign((size_t)t->area_size, 0);
    std::vector<int64_t> todo;
    for (int i = 0; i < t->root_count; i++) {
      int32_t w = (int32_t)sy_get_le32(t->root + 4 * i);
      // -1 marks an empty slot and has to be tested first; other negative words hold an entry
      // offset in the low 31 bits, the rest a node offset.
      if (w == -1) continue;
      if (w < 0) {
        if (!entry_ok(w & 0x7FFFFFFF)) return false;
        continue;
      }
      todo.push_back(w);
      while (!todo.empty()) {
        int64_t o = todo.back();
        todo.pop_back();
        if (!node_ok(o, &todo)) return false;
      }
    }
    return true;
  }
};

// Lays one trie over its three sections: root index, area, morphemes.
bool bind_trie(mardok_dic_trie* t, const uint8_t* root, int32_t s_root, const uint8_t* area, int32_t s_area,
               const uint8_t* morph, int32_t s_morph) {
  if (s_root / 4 > 32767) return false;
  t->root = root;
  t->root_count = (int16_t)(s_root / 4);
  t->area = area;
  t->area_size = s_area;
  if (s_morph < 2) return false;
  // Read as signed: a stored count of 0x8000 or more turns negative and is refused.
  int32_t n = (int16_t)sy_get_le16(morph);
  if (n < 0 || 2 + 2 * (int64_t)n > s_morph) return false;
  t->n_offsets = (int16_t)n;
  t->offsets = morph + 2;
  t->morphs = morph + 2 + 2 * n;
  t->morph_size = s_morph - 2 - 2 * n;
  return true;
}

}  // namespace

int mardok_set_data_path(mardok_system_dic* d, const char* data_path) {
  // The longest path that fits without a final slash has 1013 bytes: 1013 + 1 + 9 + 1 = 1024.
  size_t n = strlen(data_path);
  // Room for the separator, "k0llf.dat" and the NUL.
  if (n + 1 + 10 > sizeof d->data_path) return -1;
  memcpy(d->data_path, data_path, n + 1);
  if (n == 0 || data_path[n - 1] != '/') strcat(d->data_path, "/");
  return 0;
}

int mardok_find_system_dic(char* msg, char* path, const char* data_path) {
  snprintf(path, 1024, "%s%s", data_path, "k0llf.dat");
  if (access(path, R_OK) == 0) return 0;
  snprintf(path, 1024, "%s%s", data_path, "k0llb.dat");
  if (access(path, R_OK) == 0) return 0;
  snprintf(path, 1024, "%s%s", data_path, "k0llf.dat");
  sy_msg(msg, "cannot find '%s'.", path);
  return -5;
}

// On failure d is untouched and the caller still owns file.
int mardok_parse_system_dic(mardok_system_dic* d, char* msg, const char* path, uint8_t* file, int64_t size) {
  if (size < kHeader) {
    char name[64];
    sy_msg(msg, "file '%s' format error (%d).", sy_shorten_name(name, sizeof name, path), kHeader);
    return -1;
  }
  int32_t s[7];
  int64_t sum = 0;
  for (int i = 0; i < 7; i++) {
    s[i] = (int32_t)sy_get_le32(file + 4 * i);
    if (s[i] <= 0) return corrupt(msg, path, 2);
    sum += s[i];
  }
  if (sum > size - kHeader) return corrupt(msg, path, 3);
  if (size < kTrailer) return corrupt(msg, path, 4);
  const uint8_t* trailer = file + size - kTrailer;
  const uint8_t* sec[7];
  int64_t at = kHeader;
  for (int i = 0; i < 7; i++) {
    sec[i] = file + at;
    at += s[i];
  }
  if (memcmp(trailer + 2, "CRC-16", 6) == 0) {
    uint16_t crc = 0;
    // The running value passes through at most the first 128 bytes of each section and then the
    // two bytes before the marker; it must end at 0.
    for (int i = 0; i < 7; i++) crc = mardok_crc16(crc, sec[i], s[i] < 128 ? (size_t)s[i] : 128);
    crc = mardok_crc16(crc, trailer, 2);
    if (crc != 0) return corrupt(msg, path, 5);
  }
  mardok_dic_trie fw{}, bw{};
  if (!bind_trie(&fw, sec[0], s[0], sec[1], s[1], sec[2], s[2]) ||
      !bind_trie(&bw, sec[3], s[3], sec[4], s[4], sec[5], s[5]))
    return corrupt(msg, path, 6);
  if (s[6] < 2) return corrupt(msg, path, 6);
  int32_t l = sy_get_le16(sec[6]);
  if (2 + l > s[6]) return corrupt(msg, path, 6);
  trie_check cf{&fw, {}, {}}, cb{&bw, {}, {}};
  if (!cf.run() || !cb.run()) return corrupt(msg, path, 6);
  d->forward = fw;
  d->backward = bw;
  d->syllables.flags = sec[6] + 2;
  d->syllables.length = l;
  d->file = file;
  d->file_size = size;
  return 0;
}

int mardok_load_dictionaries(mardok_system_dic* d, char* msg, const char* data_path) {
  memset(d, 0, sizeof *d);
  // 0 is a valid descriptor, so the cleared struct needs -1 here or mardok_free_dictionaries could
  // close it.
  d->fd = -1;
  if (mardok_set_data_path(d, data_path) < 0) return sy_msg(msg, "data path too long.");
  char path[1024];
  int rc = mardok_find_system_dic(msg, path, d->data_path);
  if (rc < 0) return rc;
  d->fd = open(path, O_RDONLY | O_CLOEXEC);
  if (d->fd < 0) {
    sy_msg(msg, "cannot open file '%s' (C01731).", path);
    return -5;
  }
  struct stat st;
  int64_t size = fstat(d->fd, &st) == 0 ? st.st_size : -1;
  // An empty file still asks for 1 byte, so null means a failed allocation or fstat.
  uint8_t* file = size >= 0 ? (uint8_t*)malloc(size > 0 ? (size_t)size : 1) : nullptr;
  if (file == nullptr) {
    mardok_free_dictionaries(d);
    sy_msg(msg, "cannot allocate %d byte (C1281).", (int)size);
    return -8;
  }
  int64_t got = 0;
  while (got < size) {
    ssize_t n = pread(d->fd, file + got, (size_t)(size - got), got);
    if (n <= 0) break;
    got += n;
  }
  // Passes got, not size, so a short read is checked against the bytes that really arrived.
  rc = mardok_parse_system_dic(d, msg, path, file, got);
  if (rc < 0) {
    // d does not own the buffer yet; after a successful parse mardok_free_dictionaries frees it,
    // as below.
    free(file);
    mardok_free_dictionaries(d);
    return rc;
  }
  rc = mardok_load_user_dic(&d->user, msg);
  if (rc < 0) {
    mardok_free_dictionaries(d);
    return rc;
  }
  close(d->fd);
  d->fd = -1;
  return 0;
}

// Clears the tries because they point into the freed file; with root_count 0 mardok_root_of
// answers -1 for every code. file and fd are reset, so a repeated call neither frees nor closes
// them twice.
int mardok_free_dictionaries(mardok_system_dic* d) {
  free(d->file);
  d->file = nullptr;
  memset(&d->forward, 0, sizeof d->forward);
  memset(&d->backward, 0, sizeof d->backward);
  d->syllables.flags = nullptr;
  d->syllables.length = 0;
  mardok_user_dic_free(&d->user);
  if (d->fd >= 0) close(d->fd);
  d->fd = -1;
  return 0;
}
