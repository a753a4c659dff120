/*
 * Holds one pointer to the call table in use, which tsEngine() follows at each call; a table set
 * by a test is not copied, so it must outlive its use.
 */
#include "indexer/ts-engine.h"

namespace {

// Matched by position: entries must keep the order of the struct's members.
const TsEngineCalls kRealEngine = {
    VRXC_Connect,   VRXC_BindMessage, VRXC_Disconnect,      VRXC_OpenVolume,     VRXC_CloseVolume,
    VRXC_OpenTable, VRXC_CloseTable,  VRXC_BindField,       VRXC_GetByID,        VRXC_Select,
    VRXC_Insert,    VRXC_UpdateByID,  VRXC_UpdateSelection, VRXC_DeleteByID,     VRXC_DeleteSelection,
    VRXC_GetRecordCount, VRXC_LoadMetaField, VRXC_Query,     VRXC_QXRetrieve,    VRXC_CookUserQuery,
    VRXC_SummarizeText,  VRXC_ReadMetaField, VRXC_PrintMetaValue, VRXC_SetSearchCondition2,
    VRXC_BeginTransaction, VRXC_EndTransaction, VRXC_RollbackTransaction,
};

const TsEngineCalls* current = &kRealEngine;

}  // namespace

const TsEngineCalls& tsEngine() { return *current; }
void tsSetEngineCalls(const TsEngineCalls* calls) { current = calls ? calls : &kRealEngine; }
