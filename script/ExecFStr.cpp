#include "script/SExec.h"

bool TExecManager::ExecFStr(uint8_t, uint8_t, uint8_t, int32_t) { return true; }
