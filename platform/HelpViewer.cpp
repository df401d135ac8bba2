// Help viewers and how each is told the file and topic.
#include "platform/HelpViewer.h"

#include <array>
#include <string_view>

namespace platform {
namespace {

enum class TopicArg { Option, None };

struct Viewer {
    std::string_view program;
    TopicArg topicArg;
};

// In order of preference; a viewer that takes no topic opens the file at its start.
constexpr std::array<Viewer, 2> kViewers = {{
    {"kchmviewer", TopicArg::Option}, // kchmviewer -showPage topic file
    {"xchm", TopicArg::None},
}};

} // namespace

bool HelpViewer::Available() const
{
    for (const auto& v : kViewers)
        if (starter_.Available(std::string(v.program)))
            return true;
    return false;
}

bool HelpViewer::Show(const std::string& localFile, const std::string& topic) const
{
    for (const auto& v : kViewers) {
        const std::string program(v.program);
        if (!starter_.Available(program))
            continue;
        std::vector<std::string> argv{program};
        if (v.topicArg == TopicArg::Option && !topic.empty()) {
            argv.push_back("-showPage");
            argv.push_back(topic);
        }
        argv.push_back(localFile.empty() || localFile.front() != '-' ? localFile : std::string("./").append(localFile));
        return starter_.Start(argv, {});
    }
    return false;
}

} // namespace platform
