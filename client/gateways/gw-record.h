// A gateway record of a table, read in a short reading bracket and copied
// out, so that no bracket (and no transaction) stays open while an agent
// or a program works with it.
//
// Database gateways (types 1-5, 7, 8): name, outside table, and one entry
// per FORMAT item: right name, format code, left name. NOTES (6): name,
// last-update time, NOTES source text, and one pair per FORMAT item:
// right-hand value, left-hand field name.
#ifndef CLIENT_GATEWAYS_GW_RECORD_H
#define CLIENT_GATEWAYS_GW_RECORD_H

#include <string>
#include <vector>

struct GwRecord {
  int type = -1;
  std::string name;
  std::string outside;  // the outside table; NOTES: the source text
  std::string time;     // NOTES only
  std::vector<std::string> right, left;
  std::vector<int> formats;  // database gateways only
};

// Opens a reading bracket on the volume's table (with a read transaction
// of its own; inside a compound statement of the volume, through the
// compound's handle), reads the gateway and closes the bracket: 0, or the
// kernel's negative value with its message.
int gw_read_gateway(char* err, const char* volume, const char* table, const char* gateway, GwRecord* out);

// The same bracket opened and closed on the table alone: whether it opens.
int gw_table_opens(char* err, const char* volume, const char* table);

// The same on a table already open (the kernel's table handle).
int gw_read_gateway_on(char* err, int table_handle, const char* gateway, GwRecord* out);

#endif
