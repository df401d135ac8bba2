// The shell launcher: opens files, web pages and mail addresses with the user's
// associated programs. One for the whole run.
#pragma once

#include "platform/ProcessStarter.h"

#include <string_view>

class QWidget;

namespace app::controls {

class TAppControl {
public:
    explicit TAppControl(platform::ProcessStarter& starter = platform::SystemProcessStarter()) : starter_(starter) {}

    // Opens a file or folder (Shift-JIS program path) in its own folder. A file that
    // would run is not opened.
    void OpenFile(QWidget* owner, std::string_view sjisPath);
    // Opens an http or https address as it is, or a text without "://" as a mail
    // address when it is one; anything else is not opened.
    void OpenURL(QWidget* owner, std::string_view sjisTarget);

private:
    platform::ProcessStarter& starter_;
};

// The launcher of the run.
TAppControl& AppControl();

} // namespace app::controls
