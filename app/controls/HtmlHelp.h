// Help topics of a compiled help file, shown through the installed help viewer.
#pragma once

#include "platform/HelpViewer.h"

#include <string>
#include <string_view>

class QWidget;

namespace app::controls {

class THtmHelp {
public:
    explicit THtmHelp(platform::ProcessStarter& starter = platform::SystemProcessStarter()) : viewer_(starter) {}

    // The help file (Shift-JIS program path); setting it fixes Enabled.
    void SetFileName(std::string_view sjisPath);
    const std::string& FileName() const { return fileName_; }
    void SetIndexFile(std::string_view topic) { indexFile_ = topic; }
    const std::string& IndexFile() const { return indexFile_; }
    void SetWindowName(std::string_view name) { windowName_ = name; }
    const std::string& WindowName() const { return windowName_; }
    // True when the help file exists and a viewer is installed.
    bool Enabled() const { return enabled_; }

    // The file as the help is asked for it: the file name, with ">" and the window
    // name when one is set.
    std::string FileArgument() const;
    // The topic a call shows: the one given, or IndexFile when that is empty.
    std::string TopicOf(std::string_view topic) const;
    // Shows a topic; nothing happens without a viewer.
    void ShowTopic(QWidget* owner, std::string_view topic);

private:
    platform::HelpViewer viewer_;
    std::string fileName_, indexFile_, windowName_;
    bool enabled_ = false;
};

} // namespace app::controls
