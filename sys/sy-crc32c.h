// CRC-32C (Castagnoli, the polynomial 0x1EDC6F41 reflected, as iSCSI and
// ext4 use it): the check value of log records and headers, which must
// tell any change of their bytes from their true content.
//
// Invariants: sy_crc32c(0, p, n) of "123456789" is 0xE3069283; a run may be
// taken in pieces, sy_crc32c(sy_crc32c(0, a, n), b, m) being the check of
// a followed by b; the processor's own instruction and the table give the
// same values, so a file written on one machine checks on any other.
#ifndef SYS_SY_CRC32C_H
#define SYS_SY_CRC32C_H

#include <stddef.h>
#include <stdint.h>

// The check of n bytes at p, continuing from crc (0 to start).
uint32_t sy_crc32c(uint32_t crc, const void* p, size_t n);

#endif
