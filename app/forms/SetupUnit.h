// SetupUnit: TSetupForm, the options dialog: five pages of controls over a
// TSetupValues (app/SetupValues.h). It shows the values it is given and hands back what
// the user set; the dialog itself only browses for the CFG file and sorts the station list.
#pragma once

#include "app/SetupValues.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace app::controls {
class TEditButton;
class TValueSpin;
} // namespace app::controls

namespace app::forms {

class TSetupForm final : public QDialog {
    Q_OBJECT
public:
    explicit TSetupForm(QWidget* parent = nullptr);

    // The controls show values; every showing refills them.
    void Load(const mainwin::TSetupValues& values);
    // What the controls hold now.
    mainwin::TSetupValues Values() const;
    // Fills, shows modally; true and values updated when closed with "設定".
    bool Execute(mainwin::TSetupValues& values);

    void CFGFileBtnClick();
    void SortBtnClick();

    QTabWidget* PageControl1;
    QWidget *HTTPTab, *TabSheet1, *TabSheet2, *TabSheet3, *TabSheet4;
    QCheckBox* CacheCheck;
    app::controls::TValueSpin* CacheDate;
    QLineEdit *AgentBox, *UserBox, *PasswdBox, *ProxyUser, *ProxyPass, *WebMapion, *WebMapfan, *DelStrList;
    QTreeWidget* FileListView;
    QCheckBox *NoIncHolyday, *TopAsName, *UseExchg, *LimitSattion, *AutoMerge, *AddLine, *KindCheck;
    app::controls::TEditButton* CFGFile;
    QToolButton* SortBtn;
    QPlainTextEdit *StationLists, *MergeList;
    QPushButton *OkButton, *CanButton;

private:
    void BuildInternetPage();
    void BuildMapPage();
    void BuildScriptPage();
    void BuildStationPage();
    void BuildMergePage();
};

} // namespace app::forms
