// The help wrapper.
#include "app/controls/HtmlHelp.h"

#include "platform/Files.h"
#include "platform/Text.h"

namespace app::controls {

void THtmHelp::SetFileName(std::string_view sjisPath)
{
    fileName_ = sjisPath;
    enabled_ = !fileName_.empty() && platform::FileExists(fileName_) && viewer_.Available();
}

std::string THtmHelp::FileArgument() const
{
    return windowName_.empty() ? fileName_ : fileName_ + ">" + windowName_;
}

std::string THtmHelp::TopicOf(std::string_view topic) const
{
    return topic.empty() ? indexFile_ : std::string(topic);
}

void THtmHelp::ShowTopic(QWidget*, std::string_view topic)
{
    // The viewer has no window types; it gets the file itself.
    if (!fileName_.empty() && viewer_.Available())
        viewer_.Show(platform::ToLocalPath(fileName_), platform::SjisToUtf8(TopicOf(topic)));
}

} // namespace app::controls
