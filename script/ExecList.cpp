#include "script/SExec.h"

void TExecManager::ExecList(uint8_t, uint8_t, uint8_t, int32_t) {}
