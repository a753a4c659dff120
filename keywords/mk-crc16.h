// The dictionary check value: CRC-16 with polynomial 0x8005, most
// significant bit first, initial value 0, no final exclusive-or
// (CRC-16/UMTS), table-driven.
#ifndef KEYWORDS_MK_CRC16_H
#define KEYWORDS_MK_CRC16_H

#include <stddef.h>
#include <stdint.h>

uint16_t mardok_crc16(uint16_t crc, const uint8_t* bytes, size_t n);

#endif
