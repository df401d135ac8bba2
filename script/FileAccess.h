// FileAccess: TFileAccess, where a site script's file built-ins may reach. A script
// is code from outside, so its names are checked in one place before any file is
// touched: a relative name means the program folder; the name is resolved as the
// file layer would ("\" as "/", letter case) and then through "..", "." and symbolic
// links; what it names must lie in the program folder or the save folder, or be a
// file the user picked in a dialog during the current run. The program's own data
// files may be read there but never written, renamed or deleted; nor may the script
// folder's files, except during an update run (whose changes the user confirms). A
// name holding a control byte is refused whatever it names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TFileUse : uint8_t {
    Read,   // read, list, test for existence, open with its program
    Write,  // create, overwrite, append, make a folder, the new name of a rename
    Remove, // delete, the old name of a rename: neither a root folder nor a folder holding a data file
};

class TFileAccess {
public:
    // Folders as CP932 program paths; an empty save folder grants nothing.
    void SetProgramFolder(std::string_view folder) { programFolder_ = folder; }
    const std::string& ProgramFolder() const { return programFolder_; }
    void SetSaveFolder(std::string_view folder) { saveFolder_ = folder; }
    const std::string& SaveFolder() const { return saveFolder_; }
    // The program's own data files (CP932 paths): readable, never written.
    void SetDataFiles(std::vector<std::string> paths) { dataFiles_ = std::move(paths); }
    const std::vector<std::string>& DataFiles() const { return dataFiles_; }
    // The script folder (CP932 path): read-only unless an update run is on.
    void SetScriptFolder(std::string_view folder) { scriptFolder_ = folder; }
    const std::string& ScriptFolder() const { return scriptFolder_; }
    void SetUpdateRun(bool on) { updateRun_ = on; }
    bool UpdateRun() const { return updateRun_; }

    // Files the user chose in an open or save dialog; forgotten when a run starts.
    void AddPicked(std::string_view path);
    void ClearPicked() { picked_.clear(); }

    // The path a built-in uses for the script's name (CP932, absolute, "/" separators),
    // or EFileError naming the path when the use is refused. An empty name stays empty.
    std::string Check(std::string_view name, TFileUse use) const;

private:
    std::string programFolder_, saveFolder_, scriptFolder_;
    std::vector<std::string> dataFiles_;
    bool updateRun_ = false;
    std::vector<std::string> picked_; // resolved local paths
};
