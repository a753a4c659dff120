// The rest of the sd library: host and port texts, the machine's own
// addresses and the program banner.
#ifndef WEBSUPPORT_SD_MISC_H
#define WEBSUPPORT_SD_MISC_H

#include <stdint.h>
#include <stdio.h>

// Copies the text after leading blanks and tabs up to the first ':' into
// host (as long as the text). Without ':' "parsing error ':' not found
// (C572912)" and -1; when the host is not a dotted address, "invalid IPv4 ip
// address (C572914)" is left in errbuf but the result is 0.
int sd_parse_host(char* errbuf, char* host, const char* text);

// The decimal number after the first ':'; "parsing error ':' not found
// (C572913)" and -1.
int sd_parse_port(char* errbuf, int* port, const char* text);

// found: 1 when one of the machine's IPv4 interface addresses equals the
// text byte for byte; count: the number of interfaces seen. 0, or
// "cannot list the network interfaces (C041)" and -1.
int sd_is_local_address(char* errbuf, const char* address, int* found, int* count);

// The four bytes of a 32-bit address in memory order as "a.b.c.d" (16 bytes).
void sd_address_text(uint32_t address, char* buffer);

// The program banner: an empty line, the labelled lines of the values given
// ("Name      : ...", padded labels of ten characters), the build and
// compiler lines, the usage line, an empty line.
void sd_print_banner(FILE* stream, const char* rights, const char* name, const char* version,
                     const char* client_version, const char* summary, const char* author, const char* program,
                     const char* usage);

#endif
