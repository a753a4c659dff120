// The module table of the workspace: one adapter record per module kind,
// each loading its module file on first use from the data location.
//
// The table is built empty at start-up (nothing is loaded then) and freed
// at finalisation, when no other kernel call is in flight. Members are
// initialised and released in fixed orders: the language modules go before
// the code converter whose conversions they call, the text filters before
// the HTML filter they call. Adapters of module kinds that are not built
// yet join the table, in its order, with their own code.
#ifndef SRC_TS_TS_MOD_TABLE_H
#define SRC_TS_TS_MOD_TABLE_H

#include "src-ts/ts-mod-accel.h"
#include "src-ts/ts-mod-audio.h"
#include "src-ts/ts-mod-cluster.h"
#include "src-ts/ts-mod-fat.h"
#include "src-ts/ts-mod-fml.h"
#include "src-ts/ts-mod-html.h"
#include "src-ts/ts-mod-image.h"
#include "src-ts/ts-mod-imgf.h"
#include "src-ts/ts-mod-marc.h"
#include "src-ts/ts-mod-suggest.h"
#include "src-ts/ts-mod-summary.h"
#include "src-ts/ts-mod-syn.h"
#include "src-ts/ts-mod-ref.h"
#include "src-ts/ts-mod-rfc.h"
#include "src-ts/ts-mod-ucc.h"
#include "src-ts/ts-mod-weight.h"
#include "src-ts/ts-mod-xml.h"
#include "src-ts/ts-mod-zip.h"
#include "src-ts/ts-oplan.h"
#include "src-ts/ts-optxf2.h"
#include "src-ts/ts-visibility.h"
#include "sys/sy-heap.h"

struct C_MODULE_TABLE {
  const char* data_location;  // DATA_LOCATION, owned by the configuration
  int session_count;          // MAX_NO_OF_SESSIONS: instances per module
  C_PAGE_HEAP* heap;          // the working memory modules are handed
  C_LANGUAGE_TABLE languages;
  C_SUGGEST_MODULE suggest[SUGGEST_MEMBERS];
  C_SYNONYM_TABLE synonyms;
  C_WORD_WEIGHT_MODULE weights[WORD_WEIGHT_LANGUAGES];
  C_SUMMARY_MODULE summary;
  C_CLUSTER_MODULE cluster;
  C_CLUSTER2_MODULE cluster2;
  C_ACCEL_MODULE accel;
  C_TEXT_FILTER2 textfilter2;
  C_REF_MODULE ref;
  // The image indexing instances (the first serves the image filter, the
  // second the field indexer and the similar-image search), the image
  // filter and the image decoder.
  C_IMX_MODULE imx1;
  C_IMG_MODULE img;
  C_IMX_MODULE imx2;
  C_IMAGE_DECODER image_decoder;
  C_RFC_MODULE rfc;
  C_FML_MODULE fml;
  C_XML_MODULE xml;
  C_FAT_MODULE fat;
  C_UCC_MODULE ucc;
  C_ZIP_MODULE zip;
  C_MARC_MODULE marc;
  C_HTML_FILTER_MODULE html;
  // The audio indexing and ranking modules.
  C_AUDX_MODULE audx;
  C_AUDR_MODULE audr;
};

// Initialises every member in order: 0, or the first negative result (the
// caller then frees the table, which copes with members never set up).
int load_module_table(char* msg, C_MODULE_TABLE* t, const char* data_location,
                      int instance_count, C_PAGE_HEAP* heap);
// Releases every member in order; always 0.
int mod_table_free(C_MODULE_TABLE* t);
// Unloads the language modules; nothing else is unloaded.
void mod_table_reclaim(C_MODULE_TABLE* t);
// The volume layer's end-of-logging notice, for the reference adapter. The
// adapter keeps no list of the files it read (it opens each anew), so
// there is nothing to empty; the notice is kept so the volume layer can
// give it.
void mod_ref_end_logging(void);

// A new table in *out, built by load_module_table: 0 or -1.
int modtab_create(char* msg, C_MODULE_TABLE** out, const char* data_location, int session_count,
                  C_PAGE_HEAP* heap);
// Frees the table; a null pointer is accepted. *table becomes null.
void modtab_free(C_MODULE_TABLE** table);

// The module table of the current workspace, null while the kernel is not
// initialised.
C_MODULE_TABLE* mod_table(void);

// The conversions lent to the language modules, through the current
// workspace's code converter.
int mod_ucc_ksc_to_utf8(char* msg, const char* s, int n, char* t, int size, int* out_len);
int mod_ucc_utf8_to_ksc(char* msg, const char* s, int n, char* t, int size, int* out_len);
int mod_ucc_gb_to_utf8(char* msg, const char* s, int n, char* t, int size, int* out_len);
int mod_ucc_utf8_to_gb(char* msg, const char* s, int n, char* t, int size, int* out_len);
int mod_ucc_big5_to_utf8(char* msg, const char* s, int n, char* t, int size, int* out_len);
int mod_ucc_utf8_to_big5(char* msg, const char* s, int n, char* t, int size, int* out_len);
int mod_ucc_big5_to_gb(char* msg, const char* s, int n, char* t, int size, int* out_len);
int mod_ucc_gb_to_big5(char* msg, const char* s, int n, char* t, int size, int* out_len);
int mod_ucc_jis_to_utf8(char* msg, const char* s, int n, char* t, int size, int* out_len);
int mod_ucc_utf8_to_jis(char* msg, const char* s, int n, char* t, int size, int* out_len);
int mod_ucc_sjis_to_utf8(char* msg, const char* s, int n, char* t, int size, int* out_len);
int mod_ucc_utf8_to_sjis(char* msg, const char* s, int n, char* t, int size, int* out_len);
int mod_ucc_sjis_to_jis(char* msg, const char* s, int n, char* t, int size, int* out_len);
int mod_ucc_jis_to_sjis(char* msg, const char* s, int n, char* t, int size, int* out_len);

// Exports.
TS_EXPORT void ts_mod_reclaim(void);
TS_EXPORT void ts_mod_acc_get_thread_count(int* count);
TS_EXPORT void ts_mod_acc_get_thread_info(int index, int* process_id, int* state, int* job_count,
                                          unsigned long* stack_base, int* stack_size);

#endif
