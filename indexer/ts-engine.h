// The engine calls of the table layer, gathered in one table so that tests
// can put a fake engine under TS_Manager (busy answers, failures, counts of
// calls) without a kernel. The default table calls libhwzm.so's VRXC_
// operations; tsSetEngineCalls(nullptr) restores it. Set only while no
// table is open.
#ifndef INDEXER_TS_ENGINE_H
#define INDEXER_TS_ENGINE_H

#include "client/hwzm.h"

struct TsEngineCalls {
  int (*connect)(char* err, T_VRXC_LINK* link, T_VRXC_SESSION** session);
  int (*bindMessage)(T_VRXC_SESSION* session, char* buffer);
  int (*disconnect)(T_VRXC_SESSION* session);
  int (*openVolume)(T_VRXC_SESSION* session, const char* name, int mode, T_VRXC_VOLUME** volume);
  int (*closeVolume)(T_VRXC_VOLUME* volume);
  int (*openTable)(T_VRXC_VOLUME* volume, const char* name, T_VRXC_TABLE** table);
  int (*closeTable)(T_VRXC_TABLE* table);
  int (*bindField)(T_VRXC_TABLE* table, const char* fields);
  int (*getByID)(T_VRXC_TABLE* table, int id, char** values, int* lengths);
  int (*select)(T_VRXC_TABLE* table, int* ids, int* filled, int* total, int start, int count, const char* where,
                const char* order, int language, int charset);
  int (*insert)(T_VRXC_TABLE* table, char** values, int* lengths, int language, int charset);
  int (*updateByID)(T_VRXC_TABLE* table, int id, char** values, int* lengths, int language, int charset);
  int (*updateSelection)(T_VRXC_TABLE* table, const char* where, char** values, int* lengths, int language,
                         int charset, int* count);
  int (*deleteByID)(T_VRXC_TABLE* table, int id, int toTrash);
  int (*deleteSelection)(T_VRXC_TABLE* table, const char* where, int language, int charset, int toTrash,
                         int* count);
  int (*getRecordCount)(T_VRXC_TABLE* table, int* count);
  int (*loadMetaField)(T_VRXC_TABLE* table, const char* name);
  int (*query)(char* err, T_VRXC_LINK* link, const char* tag, char* volume, const char* text,
               VRXC_QUERY_CALLBACK callback, void* user);
  int (*qxRetrieve)(T_VRXC_TABLE* table, int* ids, unsigned int* ranks, int* matchNumbers, int* filled, int* total,
                    int start, int count, int keywordLimit, char** keywords, int* keywordLengths, int* keywordCount,
                    int keywordSize, const char* where, const char* order, int language, int charset);
  int (*cookUserQuery)(T_VRXC_SESSION* session, char* output, int* length, const char* query, int size,
                       int language, int charset, int compoundLevel);
  int (*summarizeText)(T_VRXC_SESSION* session, const char* keywords, const char* text, int textLength,
                       const char* startMark, const char* endMark, char* output, int size, int* length);
  int (*readMetaField)(T_VRXC_TABLE* table, const char* name, int first, int count, void* buffer, int size,
                       int* bytes, int* width);
  int (*printMetaValue)(T_VRXC_TABLE* table, const char* name, void* value, char* text);
  // May be null: the selections then stay in rank order.
  int (*setSearchCondition)(T_VRXC_TABLE* table, int type, int value);
  // May be null: a set then writes no batch (each record a transaction).
  int (*beginTransaction)(T_VRXC_VOLUME* volume, int write);
  int (*endTransaction)(T_VRXC_VOLUME* volume);
  int (*rollbackTransaction)(T_VRXC_VOLUME* volume);
};

const TsEngineCalls& tsEngine();
void tsSetEngineCalls(const TsEngineCalls* calls);

#endif
