// The shell launcher over the desktop opener.
#include "app/controls/SingleProc.h"

#include "platform/ShellOpen.h"

namespace app::controls {

// Turns a path or address into a request and passes it to the desktop opener with the launcher's
// starter.
void TAppControl::OpenFile(QWidget*, std::string_view sjisPath)
{
    platform::ShellOpen(starter_, platform::OpenFileRequest(sjisPath));
}

void TAppControl::OpenURL(QWidget*, std::string_view sjisTarget)
{
    platform::ShellOpen(starter_, platform::OpenUrlRequest(sjisTarget));
}

TAppControl& AppControl()
{
    // Built on the first call, then shared.
    static TAppControl control;
    return control;
}

} // namespace app::controls
