// The link text of VRXC_Initialize and the client identity of a remote
// link.
//
// A non-empty link text naming a file this process may read is a local
// link (tested first, by the caller). Otherwise "" is the daemon's default
// listener, 127.0.0.1 on port 6176, and any other text is host ":" port: leading blanks,
// tabs and carriage returns skipped, the host up to the first ':', the
// port the decimal digits right after it (none: 0), the rest ignored.
// Hosts that do not fit VRXC_HOST_SIZE and identities that do not fit
// VRXC_IDENTITY_SIZE are refused, never cut: a cut name would reach
// another machine or client.
#ifndef CLIENT_API_VRXC_LINK_TEXT_H
#define CLIENT_API_VRXC_LINK_TEXT_H

constexpr int VRXC_IDENTITY_SIZE = 160;

// 1 when text is not empty and names a file that can be opened for reading.
int vrxc_link_is_local(const char* text);

// host holds VRXC_HOST_SIZE bytes. 0, or -1 with "illegal link format
// '%s'." or a too-long message.
int vrxc_parse_link(char* err, const char* text, char* host, int* port);

// "[<client>.<pid>#<IPv4>]" into identity (VRXC_IDENTITY_SIZE bytes);
// "NONAME" for a null or empty client, "0.0.0.0" when the address cannot
// be found. -1 with a message when it does not fit.
int vrxc_client_identity(char* err, const char* client, char* identity);

#endif
