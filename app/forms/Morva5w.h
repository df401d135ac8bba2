// Morva5w: the program entry: the settings object, the application object, the main
// window and the message loop until the window has closed, and the session end.
#pragma once

#include <functional>

namespace app::forms {

class TMainForm;

// What a program that drives the window (for its tests) is told: the application
// object is made (the main window is not yet), the main window is shown.
struct TProgramHooks {
    std::function<void()> applicationMade;
    std::function<void(TMainForm&)> shown;
};

// Runs the program and returns its exit code. No command line is read.
int RunProgram(int argc, char** argv, const TProgramHooks& hooks = {});

} // namespace app::forms
