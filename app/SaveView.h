// SaveView: what saving, export, script update and the options dialog ask of the main
// window beyond TMainView's frame and the table view (the text view's text and the
// command hints come from TConversionView). TMainView inherits both interfaces.
#pragma once

#include "app/MainCommands.h"
#include "app/ScriptUpdate.h"
#include "app/SetupValues.h"

#include <string>
#include <vector>

class TSaveView {
public:
    virtual ~TSaveView() = default;
    // Opens a folder in the desktop's file manager.
    virtual void OpenSaveFolder(const std::string& folder) = 0;
    // Shows the files an update touched and asks which are to be installed; one answer
    // per entry (an entry that does not compile is never installed). Empty: none.
    virtual std::vector<bool> ConfirmScriptUpdate(const std::vector<mainwin::TUpdateEntry>& entries) = 0;
};

class TSetupView {
public:
    virtual ~TSetupView() = default;
    // The options dialog, modal, over values; true when closed with "設定" (values then
    // hold what the user set), false on Cancel (values as they were).
    virtual bool ExecuteSetup(mainwin::TSetupValues& values) = 0;
};
