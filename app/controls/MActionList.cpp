// The action list's switch.
#include "app/controls/MActionList.h"

namespace app::controls {

void TMActionList::SetEnabled(bool on)
{
    enabled_ = on;
    for (auto* action : Actions())
        action->SetEnabled(on);
}

} // namespace app::controls
