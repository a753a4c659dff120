// The module table: its members' order of set-up and release.
#include "src-ts/ts-mod-table.h"

#include <new>

#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-mod-audio-filter.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-trec0-eval.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

// Builds and releases the workspace's set of module adapters and lends out its code converter.
// modtab_create allocates a table and load_module_table sets up the members in order, registering
// the field indexers and value converters with the ftix and trec layers last. Only the languages,
// text filter 2 and the reference adapter have their results tested here; a failure there returns
// -1 before anything is registered. mod_table_free takes the registrations back and releases the
// members. Later calls reach the table through mod_table(), and the conversion wrappers pass its
// converter to mod_ucc_convert with one fixed pair constant each.
int load_module_table(char* msg, C_MODULE_TABLE* t, const char* data_location,
                      int instance_count, C_PAGE_HEAP* heap) {
  // Only the pointer is kept, here and for heap, so both must outlive the table.
  t->data_location = data_location;
  t->session_count = instance_count;
  t->heap = heap;
  if (oplan_init_languages(msg, &t->languages, data_location, instance_count, heap) < 0) return -1;
  mod_suggest_init(t->suggest, data_location, instance_count);
  mod_synonym_init(&t->synonyms, data_location);
  // The loop index doubles as the language number given to the adapter, so weights[i] must stay
  // the record of language i.
  for (int i = 0; i < WORD_WEIGHT_LANGUAGES; i++)
    mod_word_weight_init(&t->weights[i], data_location, instance_count, i);
  mod_summary_init(&t->summary, data_location);
  mod_accel_init(&t->accel, data_location);
  mod_cluster_init(&t->cluster, data_location, instance_count);
  mod_cluster2_init(&t->cluster2, data_location, instance_count);
  // The degree of parallelism comes from the configuration, not from instance_count. ref and html
  // go in as addresses of members whose own set-up runs further down, so their contents cannot be
  // relied on during this call.
  if (optxf2_init(msg, &t->textfilter2, data_location, ts_conf()->no_of_parallel_task, &t->ref, &t->html) < 0)
    return -1;
  if (mod_ref_init(msg, &t->ref, data_location, heap) < 0) return -1;
  mod_imx_init(&t->imx1, data_location, instance_count);
  mod_img_init(&t->img, data_location);
  mod_imx_init(&t->imx2, data_location, instance_count);
  t->image_decoder.unused = 0;
  mod_rfc_init(&t->rfc, data_location, heap);
  mod_fml_init(&t->fml, data_location);
  mod_xml_init(&t->xml, data_location, heap);
  mod_fat_init(&t->fat, data_location);
  mod_ucc_init(&t->ucc, data_location);
  mod_zip_init(&t->zip, data_location);
  mod_marc_init(&t->marc, data_location);
  mod_html_init(&t->html, data_location, instance_count);
  mod_audx_init(&t->audx, data_location, instance_count);
  mod_audr_init(&t->audr, data_location, instance_count);
  // IMAGE and AUDIO field values are indexed through their adapters from
  // now on.
  ftix_set_media_indexers(imx_field_indexer, audx_field_indexer);
  // Values of other formats than plain are read through text filter 2.
  trec_set_reference_converter(optxf2_value_to_text, optxf2_free_text);
  // REMOTE field values are asked of the filter server through the rfc
  // adapter.
  trec_set_remote_converter(oprfc_value_to_text, oprfc_free_value_text);
  return 0;
}

// Also runs on a table whose set-up stopped halfway, so each release called here has to accept a
// member that is still all zero.
int mod_table_free(C_MODULE_TABLE* t) {
  oplan_free_languages(&t->languages);
  mod_suggest_free(t->suggest);
  mod_synonym_free(&t->synonyms);
  mod_summary_free(&t->summary);
  mod_accel_free(&t->accel);
  // The trec layer holds plain function pointers into text filter 2 and the rfc adapter. Both are
  // withdrawn before those adapters are released, so no value can be read through one that is
  // gone.
  trec_set_reference_converter(nullptr, nullptr);
  trec_set_remote_converter(nullptr, nullptr);
  optxf2_free(&t->textfilter2);
  mod_ref_free(&t->ref);
  mod_img_free(&t->img);
  mod_imx_free(&t->imx1);
  mod_imx_free(&t->imx2);
  for (auto& w : t->weights) mod_word_weight_free(&w);
  mod_cluster_free(&t->cluster);
  mod_cluster2_free(&t->cluster2);
  mod_fml_free(&t->fml);
  mod_rfc_free(&t->rfc);
  mod_xml_free(&t->xml);
  mod_fat_free(&t->fat);
  mod_ucc_free(&t->ucc);
  mod_zip_free(&t->zip);
  mod_marc_free(&t->marc);
  mod_html_free(&t->html);
  ftix_set_media_indexers(nullptr, nullptr);
  mod_audx_free(&t->audx);
  mod_audr_free(&t->audr);
  return 0;
}

void mod_table_reclaim(C_MODULE_TABLE* t) { oplan_reclaim(&t->languages); }

void mod_ref_end_logging(void) {}

int modtab_create(char* msg, C_MODULE_TABLE** out, const char* data_location, int session_count,
                  C_PAGE_HEAP* heap) {
  // The parentheses matter: they zero the whole record before its members' constructors run, which
  // gives mod_table_free null pointers and zero flags in members never reached. nothrow turns a
  // failed allocation into a message instead of an exception.
  C_MODULE_TABLE* t = new (std::nothrow) C_MODULE_TABLE();
  if (!t) return sy_msg(msg, "cannot allocate %d bytes (C6881).", (int)sizeof(C_MODULE_TABLE));
  int r = load_module_table(msg, t, data_location, session_count, heap);
  if (r < 0) {
    // Set-up may have stopped at any of its tested steps, so the full release runs before the
    // memory goes. *out is left as it was; it is written only on success.
    mod_table_free(t);
    delete t;
    return r;
  }
  *out = t;
  return 0;
}

// table itself must not be null, only *table may be. Clearing *table makes a second call harmless.
void modtab_free(C_MODULE_TABLE** table) {
  if (*table) mod_table_free(*table);
  delete *table;
  *table = nullptr;
}

// The workspace must exist, since its pointer is followed untested; only its modules member may be
// null.
C_MODULE_TABLE* mod_table(void) { return wsp_current()->modules; }

TS_EXPORT void ts_mod_reclaim(void) {
  C_MODULE_TABLE* t = mod_table();
  // Without a table there are no language modules to unload, so the call does nothing.
  if (t) mod_table_reclaim(t);
}

// These wrappers take no adapter argument, so a module can call them knowing nothing of the table.
// Each needs a current workspace that has one. The first use of a pair may load the converter
// module and that pair's table, so even a short text can fail with a load message; the result is
// handed back unchanged.
int mod_ucc_ksc_to_utf8(char* msg, const char* s, int n, char* t, int size, int* out_len) {
  return mod_ucc_convert(msg, &mod_table()->ucc, UCC_KSC_TO_UTF8, s, n, t, size, out_len);
}
int mod_ucc_utf8_to_ksc(char* msg, const char* s, int n, char* t, int size, int* out_len) {
  return mod_ucc_convert(msg, &mod_table()->ucc, UCC_UTF8_TO_KSC, s, n, t, size, out_len);
}
int mod_ucc_gb_to_utf8(char* msg, const char* s, int n, char* t, int size, int* out_len) {
  return mod_ucc_convert(msg, &mod_table()->ucc, UCC_GB_TO_UTF8, s, n, t, size, out_len);
}
int mod_ucc_utf8_to_gb(char* msg, const char* s, int n, char* t, int size, int* out_len) {
  return mod_ucc_convert(msg, &mod_table()->ucc, UCC_UTF8_TO_GB, s, n, t, size, out_len);
}
int mod_ucc_big5_to_utf8(char* msg, const char* s, int n, char* t, int size, int* out_len) {
  return mod_ucc_convert(msg, &mod_table()->ucc, UCC_BIG5_TO_UTF8, s, n, t, size, out_len);
}
int mod_ucc_utf8_to_big5(char* msg, const char* s, int n, char* t, int size, int* out_len) {
  return mod_ucc_convert(msg, &mod_table()->ucc, UCC_UTF8_TO_BIG5, s, n, t, size, out_len);
}
// A direct pair with a table of its own: the text does not pass through UTF-8 on the way.
int mod_ucc_big5_to_gb(char* msg, const char* s, int n, char* t, int size, int* out_len) {
  return mod_ucc_convert(msg, &mod_table()->ucc, UCC_BIG5_TO_GB, s, n, t, size, out_len);
}
int mod_ucc_gb_to_big5(char* msg, const char* s, int n, char* t, int size, int* out_len) {
  return mod_ucc_convert(msg, &mod_table()->ucc, UCC_GB_TO_BIG5, s, n, t, size, out_len);
}
int mod_ucc_jis_to_utf8(char* msg, const char* s, int n, char* t, int size, int* out_len) {
  return mod_ucc_convert(msg, &mod_table()->ucc, UCC_JIS_TO_UTF8, s, n, t, size, out_len);
}
int mod_ucc_utf8_to_jis(char* msg, const char* s, int n, char* t, int size, int* out_len) {
  return mod_ucc_convert(msg, &mod_table()->ucc, UCC_UTF8_TO_JIS, s, n, t, size, out_len);
}
int mod_ucc_sjis_to_utf8(char* msg, const char* s, int n, char* t, int size, int* out_len) {
  return mod_ucc_convert(msg, &mod_table()->ucc, UCC_SJIS_TO_UTF8, s, n, t, size, out_len);
}
int mod_ucc_utf8_to_sjis(char* msg, const char* s, int n, char* t, int size, int* out_len) {
  return mod_ucc_convert(msg, &mod_table()->ucc, UCC_UTF8_TO_SJIS, s, n, t, size, out_len);
}
int mod_ucc_sjis_to_jis(char* msg, const char* s, int n, char* t, int size, int* out_len) {
  return mod_ucc_convert(msg, &mod_table()->ucc, UCC_SJIS_TO_JIS, s, n, t, size, out_len);
}
int mod_ucc_jis_to_sjis(char* msg, const char* s, int n, char* t, int size, int* out_len) {
  return mod_ucc_convert(msg, &mod_table()->ucc, UCC_JIS_TO_SJIS, s, n, t, size, out_len);
}
