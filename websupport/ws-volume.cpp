/*
 * Turns one statvfs query on each call into fixed-length text, keeping no state.
 */
#include "websupport/ws-volume.h"

#include <stdint.h>
#include <stdio.h>
#include <sys/statvfs.h>

int getVolumeId(char buffer[VOLUME_ID_SIZE]) {
  // Emptied first so the early failure return leaves a terminated text.
  buffer[0] = '\0';
  struct statvfs vfs;
  if (statvfs("/", &vfs) != 0) return -1;
  uint32_t id = static_cast<uint32_t>(vfs.f_fsid);
  // An id of 0x12345678 gives "785634125451", which with its NUL fills the buffer exactly.
  snprintf(buffer, VOLUME_ID_SIZE, "%02X%02X%02X%02X%02X%02X", id & 0xFF, (id >> 8) & 0xFF, (id >> 16) & 0xFF,
           id >> 24, 0x54, 0x51);
  return 0;
}
