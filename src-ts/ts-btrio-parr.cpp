#include "src-ts/ts-btrio.h"

#include <string.h>

#include "src-ts/ts-parr.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

// The key directory's page array. Elements are read whole and cut here, so
// the callers name byte ranges and never the array's two-part form.
#define BTRIO_MAX_ELEM 64

int btrio_parr_create(int session, int volume_id, int file_no, int elem_size, int32_t* header) {
  return parr_create(session, volume_id, file_no, elem_size, header) < 0 ? -1 : 0;
}

int btrio_parr_count(int session, int volume_id, int file_no, int32_t header, int32_t* count) {
  return parr_get_count(session, volume_id, file_no, header, count) < 0 ? -1 : 0;
}

int btrio_parr_set_count(int session, int volume_id, int file_no, int32_t header, int32_t count) {
  return parr_set_count(session, volume_id, file_no, header, count) < 0 ? -1 : 0;
}

int btrio_parr_raise_count(int session, int volume_id, int file_no, int32_t header, int32_t count) {
  return parr_raise_count(session, volume_id, file_no, header, count) < 0 ? -1 : 0;
}

int btrio_parr_read(int session, int volume_id, int file_no, int32_t header, T_PARR_MAP* map, int32_t k,
                    int from, void* buf, int n) {
  // A read of its own is a reader's first read: strict, and through the map.
  T_PARR_READER r;
  parr_reader_open(&r, session, volume_id, file_no, header, map);
  const int rc = btrio_parr_reader_read(&r, k, from, buf, n);
  parr_reader_close(&r);
  return rc;
}

void btrio_parr_reader_open(T_PARR_READER* r, int session, int volume_id, int file_no, int32_t header,
                            T_PARR_MAP* map) {
  parr_reader_open(r, session, volume_id, file_no, header, map);
}

int btrio_parr_reader_read(T_PARR_READER* r, int32_t k, int from, void* buf, int n) {
  uint8_t elem[BTRIO_MAX_ELEM];
  if (from < 0 || n < 0 || from + n > BTRIO_MAX_ELEM)
    return sy_msg(session_message_buffer(r->session), "element bytes %d..%d out of range.", from, from + n);
  // The head of an element (a text reference) needs no cut.
  if (from == 0) return parr_reader_read(r, k, buf, n);
  const int rc = parr_reader_read(r, k, elem, from + n);
  if (rc != 0) return rc;
  memcpy(buf, elem + from, (size_t)n);
  return 0;
}

void btrio_parr_reader_close(T_PARR_READER* r) { parr_reader_close(r); }

int btrio_parr_write(int session, int volume_id, int file_no, int32_t header, T_PARR_MAP* map, int32_t k,
                     int from, const void* buf, int n) {
  // A null part is left as it was: the head alone, or the tail after from.
  if (from == 0) return parr_write_mapped(session, volume_id, file_no, header, map, k, buf, n, nullptr);
  return parr_write_mapped(session, volume_id, file_no, header, map, k, nullptr, from, buf);
}

int btrio_parr_put(int session, int volume_id, int file_no, int32_t header, T_PARR_MAP* map, int32_t k,
                   const void* elem, int elem_size, int32_t* out) {
  if (k < 0)
    return parr_append_mapped(session, volume_id, file_no, header, map, out, elem, elem_size, nullptr) < 0 ? -1
                                                                                                           : 0;
  return parr_append(session, volume_id, file_no, header, k, out, elem, elem_size, nullptr) < 0 ? -1 : 0;
}
