/*
 * Makes a uniquely named folder under /tmp on the first call and returns that same path, ending in
 * a slash, afterwards.
 */
#include "FuzzSupport.h"

#include <cstdlib>
#include <stdexcept>

namespace fuzzsupport {

const std::string& EmptyFolder()
{
    static const std::string folder = [] {
        std::string pattern = "/tmp/morva-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary folder");
        return pattern + "/";
    }();
    return folder;
}

} // namespace fuzzsupport
