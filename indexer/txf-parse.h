// The reading rules of the filter protocol's reply texts, as the filter
// client applies them. Each rule reads the next item at *cursor inside a
// reply of the given end, gives the name as a pointer and length (names
// are compared, not kept), cuts the value in place with a NUL where the
// rule ends it (the reply is the client's own copy; a counted value is
// not cut, its length says where it ends) and moves *cursor past what it
// read; it never reads at or past end. 1 when an item was read, 0 when the text is
// over, -1 (counted fields) when a count claims more bytes than are left.
#ifndef INDEXER_TXF_PARSE_H
#define INDEXER_TXF_PARSE_H

// A summary line: "Name : [value]"; a name without a value ends the
// reading (0). The value is cut at the last ']' of its line, and is empty
// when the line has none.
int parseTxfAnswerLine(char** cursor, char* end, char** name, int* name_length, char** value, int* value_length);

// An e-mail field: ":_:_:" name, line end, value up to one byte before the
// next ":_:_:" (the last value runs to the end of the text).
int parseTxfInfoField(char** cursor, char* end, char** name, int* name_length, char** value, int* value_length);

// The same, except that the last value also loses its final byte.
int parseTxfTaggedField(char** cursor, char* end, char** name, int* name_length, char** value, int* value_length);

// A tagged field where *counted > 0 (the value of the "AttachLength" just
// read) makes this field's value exactly that many bytes, starting after
// the one byte that ends the name; *counted is then cleared, and set again
// when this field is itself "AttachLength". A count larger than what is
// left of the reply is a failure, never a read past its end.
int parseTxfCountedField(char** cursor, char* end, char** name, int* name_length, char** value, int* value_length, int* counted);

#endif
