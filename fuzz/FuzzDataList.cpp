// Fuzz target: the URL database reader over any file. What loads is saved and read
// back: the second read keeps every node and item of the first.
#include "app/DataList.h"
#include "platform/Files.h"

#include "FuzzSupport.h"

#include <cstdlib>
#include <filesystem>
#include <string>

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
    const int items = db.Count(), nodes = db.Nodes().Count();
    db.Modified = true;
    if (!db.SaveToFile())
        abort();
    TDataList again;
    again.LoadFromFile(path);
    if (again.Count() != items || again.Nodes().Count() != nodes)
        abort();
    return 0;
}
