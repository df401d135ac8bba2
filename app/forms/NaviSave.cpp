// NaviSave: the main window's side of saving, export, script update and the options
// dialog (TSaveView and TSetupView of TMainForm).
#include "app/forms/NaviMain.h"
#include "app/forms/SetupUnit.h"
#include "app/forms/UpdateConfirm.h"

#include "platform/qt/Actions.h"
#include "platform/qt/Child.h"
#include "platform/qt/QtText.h"

#include <QMenu>
#include <QPlainTextEdit>

namespace app::forms {

using platform::qt::FromQ;

void TMainForm::WireSaving()
{
    connect(SavePopup, &QMenu::aboutToShow, this, [this] {
        if (core_) core_->Saving().SavePopupPopup();
    });
}

void TMainForm::OpenSaveFolder(const std::string& folder) { launcher_.OpenFile(this, folder); }

std::vector<bool> TMainForm::ConfirmScriptUpdate(const std::vector<mainwin::TUpdateEntry>& entries)
{
    if (OnConfirmUpdate) return OnConfirmUpdate(entries);
    return ConfirmUpdate(this, entries);
}

bool TMainForm::ExecuteSetup(mainwin::TSetupValues& values)
{
    if (!SetupForm) SetupForm = platform::qt::MakeChild<TSetupForm>(this);
    return SetupForm->Execute(values);
}

} // namespace app::forms
