/*
 * Splits "host:port" texts, looks up the machine's IPv4 addresses, writes an address as text and
 * prints a program's banner. The two parsers each search for the first colon themselves, so they
 * can be called on the same text in either order. The functions keep no state between calls.
 */
#include "websupport/sd-misc.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>

#include "websupport/sd-msg.h"
#include "websupport/sd-sck.h"

int sd_parse_host(char* errbuf, char* host, const char* text) {
  while (*text == ' ' || *text == '\t') text++;
  const char* colon = strchr(text, ':');
  if (colon == nullptr) return sd_msg(errbuf, "parsing error ':' not found (C572912)");
  size_t n = static_cast<size_t>(colon - text);
  // host must have room for everything before the colon and a NUL; blanks before the colon are
  // copied too.
  memcpy(host, text, n);
  host[n] = '\0';
  // A host that is no IPv4 address leaves a text in errbuf but still answers 0, so the result
  // tells only that a colon was found.
  if (!sd_is_ipv4(host)) sd_msg(errbuf, "invalid IPv4 ip address (C572914)");
  return 0;
}

int sd_parse_port(char* errbuf, int* port, const char* text) {
  const char* colon = strchr(text, ':');
  if (colon == nullptr) return sd_msg(errbuf, "parsing error ':' not found (C572913)");
  *port = atoi(colon + 1);
  return 0;
}

int sd_is_local_address(char* errbuf, const char* address, int* found, int* count) {
  *found = 0;
  *count = 0;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return sd_msg(errbuf, "cannot list the network interfaces (C041)");
  for (struct ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // An interface may have no address at all, hence the null test before the family is read.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    (*count)++;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    // Compared as text, so address must be in plain dotted form. The loop goes on after a match to
    // keep count complete; a null address only counts.
    if (address != nullptr && strcmp(text, address) == 0) *found = 1;
  }
  freeifaddrs(list);
  return 0;
}

void sd_address_text(uint32_t address, char* buffer) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&address);
  snprintf(buffer, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

void sd_print_banner(FILE* stream, const char* rights, const char* name, const char* version,
                     const char* client_version, const char* summary, const char* author, const char* program,
                     const char* usage) {
  // A null value drops its line; labels are padded to 10 columns so the colons line up.
  auto line = [stream](const char* label, const char* value) {
    if (value != nullptr) fprintf(stream, "%-10s: %s\n", label, value);
  };
  fprintf(stream, "\n");
  line("Copyright", rights);
  line("Name", name);
  line("Version", version);
  if (client_version != nullptr) fprintf(stream, "%-10s: Compatible client library %s\n", "Client", client_version);
  fprintf(stream, "%-10s: %s %s\n", "Build", __DATE__, __TIME__);
  fprintf(stream, "%-10s: %s %s\n", "Compiler", "g++", __VERSION__);
  line("Summary", summary);
  line("Author", author);
  if (program != nullptr) {
    if (usage != nullptr && *usage != '\0') {
      fprintf(stream, "%-10s: %s %s\n", "Usage", program, usage);
    } else {
      fprintf(stream, "%-10s: %s\n", "Usage", program);
    }
  }
  fprintf(stream, "\n");
}
