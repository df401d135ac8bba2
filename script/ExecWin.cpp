#include "script/SExec.h"

void TExecManager::ExecWin(uint8_t, uint8_t, int32_t, uint8_t) {}
