// The viewer of compiled help files: the first of the known viewers that is installed.
#pragma once

#include "platform/ProcessStarter.h"

#include <string>

namespace platform {

class HelpViewer {
public:
    explicit HelpViewer(ProcessStarter& starter) : starter_(starter) {}

    // True when a viewer is installed.
    bool Available() const;
    // Shows a topic (a page inside the help file, may be empty) of a help file
    // (local path). False when no viewer is installed or it did not start.
    bool Show(const std::string& localFile, const std::string& topic) const;

private:
    ProcessStarter& starter_;
};

} // namespace platform
