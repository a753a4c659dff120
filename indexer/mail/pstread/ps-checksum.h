// libpff's checksum of the file's header, index pages and data blocks
// (its "weak" CRC-32: the polynomial of zlib's, no inversion before or
// after), computed by zlib, which takes eight bytes a step where libpff's
// own takes one: pstread defines libpff's function in its place, as it
// does those of ps-itemtree.h.
//
// Invariant: the same value as libpff's own definition for every input;
// a call libpff refuses (no buffer, no place for the value, a size past
// SSIZE_MAX) goes to libpff's definition, for the same error.
#ifndef INDEXER_MAIL_PSTREAD_PS_CHECKSUM_H
#define INDEXER_MAIL_PSTREAD_PS_CHECKSUM_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// The weak CRC-32 of size bytes, starting from initial.
uint32_t pstWeakCrc32(uint32_t initial, const uint8_t* data, size_t size);

// What compares ours with libpff's own definition (the fault-mode build):
// the calls libpff made to ours since the program started, and the
// inputs of a sweep of sizes, starts and alignments on which the two give
// different values, as "calls=N compared=N differing=N".
std::string pstWeakCrc32CheckText();

#endif
