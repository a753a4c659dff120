// The engine step of a buffered watcher import: the step file's changes
// applied to the engine table.
//
// Each change goes by the table's primary key: an insert whose key is
// there, an update or a delete whose key is missing, does what the
// HANDLING text says (gw-sql.h; by default the insert updates, the update
// inserts, the delete is passed over). The mark of the step file moves
// after every kGwApplyMarkEvery changes and at the end, each time after
// the engine confirmed them; a time limit (TIMELIMIT, seconds, 0 none)
// ends the step early with what it applied marked, the rest left for the
// next import.
#ifndef MODULES_GATEWAY_COMMON_GW_APPLY_H
#define MODULES_GATEWAY_COMMON_GW_APPLY_H

#include <string>

#include "modules/gateway-common/gw-vectors.h"

class GwLog;

inline constexpr long long kGwApplyMarkEvery = 100;

// Applies call.step_file to call.table of call.volume at the engine
// call.engine_host:call.engine_port; the answer text in answer.
bool gw_apply_step_file(const GwWatcherCall& call, const std::string& client, GwLog* log, std::string* answer);

#endif
