// ExecBuiltin: the general built-ins (instruction BLT), arguments on the stack.
#include "script/SExec.h"

void TExecManager::ExecBuiltin(uint8_t)
{
    BuiltinArgCount();
}
