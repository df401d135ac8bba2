// ExecHttp: the HTTP built-ins (instruction HTTP); the page-fetching operations
// plug in here.
#include "script/SExec.h"

void TExecManager::ExecHttp(uint8_t, uint8_t, int32_t, uint8_t) {}
