// Fuzz target: the URL database reader over any file. What loads is saved and read
// back: the second read gives the same nodes and items as the first, record by record
// (names included: nothing read back is renamed).
#include "app/DataList.h"
#include "platform/Files.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Every node and item as its line in the file, in one order.
std::vector<std::string> Records(const TDataList& db)
{
    std::vector<std::string> lines;
    for (int i = 0; i < db.Nodes().Count(); ++i) lines.push_back("N" + db.Nodes().NodeToLine(i));
    for (int i = 0; i < db.Count(); ++i) lines.push_back("I" + DataInfoToLine(db.Item(i)));
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Silence silence;
    const std::string folder = fuzzsupport::EmptyFolder() + "eki/";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string path = folder + "Morva5.eki";
    if (!platform::WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(data), size)))
        abort();

    TDataList db;
    db.LoadFromFile(path);
    db.Modified = true;
    if (!db.SaveToFile())
        abort();
    const std::vector<std::string> saved = Records(db);
    TDataList again;
    again.LoadFromFile(path);
    if (Records(again) != saved)
        abort();
    return 0;
}
