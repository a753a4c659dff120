// The conversion that both text filters share: the plain text of a field
// value by its value format and reference kind. The filters differ only in
// what runs a document (the daemon pool of text filter 2, the program of
// text filter 1), in which format name the filter is told, and after which
// failures a document is tried a second time as AUTO; T_OPTXF_FILTER names
// those differences and this file does the rest.
//
// A filter never gets a path of the value's choosing: the bytes of every
// reference (LOCAL ones too) are read through the reference adapter, which
// keeps them inside their folder, and written into a private temporary
// file (mkstemp in TEMP) that the filter reads. The file is removed on
// every path.
//
// Invariants:
// - a text is kernel heap memory (wsp_heap) given back with
//   optxf_release_text, or null when the text is the value itself or
//   empty; it is not ended by a zero byte;
// - a document that cannot be decoded writes one WARNING line to the kernel
//   log and is returned as OPTXF_NOT_DECODED (-2) with its message, never
//   as an empty text that a record would store; a malformed PART value is
//   -3, lack of memory and failures of the temporary files -1;
// - the HTML filter's output buffer is given back only when its text is
//   not handed out.
#ifndef SRC_TS_TS_OPTXF_PIPE_H
#define SRC_TS_TS_OPTXF_PIPE_H

#include <stdint.h>

struct C_REF_MODULE;
struct C_HTML_FILTER_MODULE;

// The status of a document that cannot be decoded.
#define OPTXF_NOT_DECODED (-2)
// The highest format code that has a filter.
#define OPTXF_LAST_FILTERED_CODE 11
// The format code of a document whose kind the filter finds out itself.
#define OPTXF_AUTO 1

// One run of a filter over the document at path, told the format name:
// 0 with the text in *memory (kernel heap, not ended by a zero byte) and
// *length; OPTXF_NOT_DECODED when the filter failed on the document; -1
// otherwise. msg holds the message of a failure.
typedef int (*T_OPTXF_RUN)(char* msg, void* filter, const char* name, const char* path, void** memory,
                           int32_t* length);

struct T_OPTXF_FILTER {
  T_OPTXF_RUN run;
  void* filter;  // handed to run
  // Text filter 1: the filter is told the format of the document's file
  // name (a LOCAL reference's path; for other values the private file,
  // whose name has no known extension), AUTO when it is unknown, and a
  // LOCAL HTML document goes to the filter too; the field's format only
  // decides whether to filter at all. Text filter 2 tells the field's
  // format and converts every HTML document in the kernel.
  bool format_of_file_name;
  // Text filter 1: a document the filter failed on is tried as AUTO too;
  // text filter 2 tries it again only after other failures.
  bool retry_undecodable;
  C_REF_MODULE* ref;            // the module table's reference adapter
  C_HTML_FILTER_MODULE* html;   // the module table's HTML filter adapter
};

// The format code of a file name's extension (the text from its last "."),
// without regard to case: ".TXT" 10, ".HWP" 3, ".DOC" 4, ".XLS" 5, ".PPT" 6,
// ".PDF" 7, ".MP3" 9, ".HTML" and ".HTM" 2, ".HWD" and ".IWD" 8, ".RTF" 11;
// -1 for null, a name of three characters or fewer, one without "." or with
// another extension.
int optxf_format_of_extension(const char* name);
// The name a filter is told for a format code 1 to 11; null for others.
const char* optxf_filter_name(int code);

// The text of one field value through filter f: format is the value format
// (low six bits the code), ref_type the reference kind (low four bits).
// file_name_hint (or null) serves only in warnings. The message buffer is
// emptied first. 0 with *memory (or null), *text and *length;
// OPTXF_NOT_DECODED, -3 or -1 with a message, and then no memory and the
// empty text.
int optxf_convert(char* msg, const T_OPTXF_FILTER* f, int format, int ref_type, int path_rule, const char* path_arg,
                  const char* const* values, const int32_t* lengths, int32_t n_field, const char* file_name_hint,
                  const char* input, int32_t input_size, void** memory, const char** text, int32_t* length);

// HTML bytes to text through the HTML filter adapter: 0 with the text in
// *memory (also *text), or negative (-2 for lack of memory, else the
// filter's failure).
int optxf_html_to_text(char* msg, C_HTML_FILTER_MODULE* html, const char* data, int32_t size, void** memory,
                       const char** text, int32_t* length);

// Gives a text's memory back; null does nothing.
void optxf_release_text(void* memory);

// A temporary file that a conversion made: removed when this goes, unless
// its path was emptied (the file was never made).
struct T_OPTXF_TEMP_FILE {
  char path[4096] = "";
  // Makes a new private file in TEMP, open in *fd: 0, or -1 with the
  // message (the path stays empty).
  int create(char* msg, int* fd);
  T_OPTXF_TEMP_FILE() = default;
  T_OPTXF_TEMP_FILE(const T_OPTXF_TEMP_FILE&) = delete;
  T_OPTXF_TEMP_FILE& operator=(const T_OPTXF_TEMP_FILE&) = delete;
  ~T_OPTXF_TEMP_FILE();
};

#endif
