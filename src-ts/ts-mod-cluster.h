// The clustering adapters: record and text clustering through the two
// clustering modules ("vrx004.mod", "vrx065.mod"), which are not among the
// product's files. The adapters fix only the entries, the order of the
// arguments and that the module's result reaches the caller unchanged.
//
// Each module is initialised once at load with the capped instance count;
// every call takes an instance index from the adapter's pool for its length,
// so a module may keep one working area per index. Release drains the pool
// before the module's finalise entry runs.
#ifndef SRC_TS_TS_MOD_CLUSTER_H
#define SRC_TS_TS_MOD_CLUSTER_H

#include "src-ts/ts-mod.h"
#include "src-ts/ts-visibility.h"

#define CLUSTER_MODULE_FILE "vrx004.mod"
#define CLUSTER2_MODULE_FILE "vrx065.mod"

typedef int (*T_CLU_INITIALIZE)(char* msg, const char* data_location, int instances,
                                void** handle);
typedef void (*T_CLU_FINALIZE)(void* handle);
typedef int (*T_CLU_RECORD)(char* msg, int index, void* handle, int* out1, char** out2,
                            int** out3, int* out4, int* ids, char** keywords, int id_count,
                            int in4, int in5, int in6, char* in3, int in7, char** in1, int in2);
typedef int (*T_CLU2_RECORD)(char* msg, int index, void* handle, int* out4, char** out1,
                             int* out2, int* out3, int* ids, char** keywords, int id_count,
                             int in1, int in2);
typedef int (*T_CLU2_TEXT)(char* msg, int index, void* handle, char** texts, int text_count,
                           int a1, int* a2, char** a3, int a4, int* a5, int* a6);

struct C_CLUSTER_MODULE {
  C_MODULE_SLOT slot;
  T_CLU_INITIALIZE clu_initialize;
  T_CLU_FINALIZE clu_finalize;
  T_CLU_RECORD clu_cluster_record;
  C_SLOT_POOL pool;
};

struct C_CLUSTER2_MODULE {
  C_MODULE_SLOT slot;
  T_CLU_INITIALIZE clu_initialize;
  T_CLU_FINALIZE clu_finalize;
  T_CLU2_RECORD clu_cluster_record;
  T_CLU2_TEXT clu_cluster_record3;
  C_SLOT_POOL pool;
};

void mod_cluster_init(C_CLUSTER_MODULE* c, const char* data_location, int instances);
void mod_cluster_free(C_CLUSTER_MODULE* c);
int mod_cluster_load(char* msg, C_CLUSTER_MODULE* c);
void mod_cluster2_init(C_CLUSTER2_MODULE* c, const char* data_location, int instances);
void mod_cluster2_free(C_CLUSTER2_MODULE* c);
int mod_cluster2_load(char* msg, C_CLUSTER2_MODULE* c);

// Module 1: inputs 1 and 2 go to the module last, after 4, 5, 6, 3 and 7.
int mod_cluster_record(char* msg, C_CLUSTER_MODULE* c, int* out1, char** out2, int** out3,
                       int* out4, int* ids, char** keywords, int id_count, char** in1, int in2,
                       int in4, int in5, int in6, char* in3, int in7);
// Module 2: the arguments pass in the order given.
int mod_cluster2_record(char* msg, C_CLUSTER2_MODULE* c, int* out4, char** out1, int* out2,
                        int* out3, int* ids, char** keywords, int id_count, int in1, int in2);
int mod_cluster_by_text(char* msg, C_CLUSTER2_MODULE* c, char** texts, int text_count, int a1,
                        int* a2, char** a3, int a4, int* a5, int* a6);

// mod_cluster_by_text through the current workspace's table; a null msg is
// its default buffer.
TS_EXPORT int ts_mod_cluster_by_text(char* msg, char** const texts, int text_count, int a1, int* a2,
                                     char** a3, int a4, int* const a5, int* const a6);

#endif
