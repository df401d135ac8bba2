// The program itself with a hand that works its window, for the session-end tests:
//   morva5 SCENARIO REPORT [PICTURE]
// Once the sites are attached it refreshes the line "項目線" (whose items the close
// must keep), then opens what the scenario names and leaves it open for the test's
// signal. Every modal dialog (and the debugger window at a breakpoint) that appears is
// written to REPORT as "open CLASS NAME", its answer as "clicked TEXT" or "finished
// CLASS RESULT"; with PICTURE, the first of them is saved there as a PNG.
// Scenarios: startup (nothing: the start-up shows its own dialog), dialog (a refresh
// of "対話線", whose script opens its dialog or waits), options, debugger, update.
#include "app/forms/DebugMain.h"
#include "app/forms/Morva5w.h"
#include "app/forms/NaviMain.h"
#include "platform/qt/QtText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using app::forms::TMainForm;
using mainwin::TCmd;

// The line of the conversion that the debugger scenario breaks on, marked in the script.
constexpr const char* kBreakMark = "// break here";

class TDriver {
public:
    TDriver(std::string scenario, std::string report, std::string picture)
        : scenario_(std::move(scenario)), report_(std::move(report)), picture_(std::move(picture))
    {
    }

    // The dialogs are watched from the start, the window once it is shown.
    void Start()
    {
        auto* watch = new QTimer(qApp);
        QObject::connect(watch, &QTimer::timeout, [this] { Watch(); });
        watch->start(10);
    }
    void Shown(TMainForm& form) { form_ = &form; }

private:
    void Report(const std::string& line) const
    {
        if (std::FILE* f = std::fopen(report_.c_str(), "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }

    void Shoot(QWidget& widget)
    {
        if (picture_.empty() || shot_) return;
        shot_ = true;
        const QString path = QString::fromStdString(picture_);
        QDir().mkpath(QFileInfo(path).absolutePath());
        widget.grab().save(path);
    }

    void Watch()
    {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != seen_) {
            seen_ = modal;
            Follow(*modal);
            Shoot(*modal);
            const std::string name = modal->objectName().toStdString();
            Report("open " + std::string(modal->metaObject()->className()) + (name.empty() ? "" : " " + name));
        }
        if (!form_) return;
        if (form_->DebugForm && form_->DebugForm->isVisible() && !debuggerSeen_) {
            debuggerSeen_ = true;
            Shoot(*form_->DebugForm);
            Report("open debugger");
        }
        if (!acted_ && scenario_ != "startup" && !form_->Core().Busy() && Node("時刻表サイト\\終了サイト\\項目線").isValid()) {
            acted_ = true;
            QTimer::singleShot(0, form_, [this] { Act(); });
        }
    }

    // How the dialog is answered, once it is.
    void Follow(QWidget& modal) const
    {
        const std::string name = modal.metaObject()->className();
        if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
            QObject::connect(box, &QMessageBox::buttonClicked, [this](QAbstractButton* b) {
                Report("clicked " + b->text().toStdString());
            });
        } else if (auto* dialog = qobject_cast<QDialog*>(&modal)) {
            QObject::connect(dialog, &QDialog::finished, [this, name](int result) {
                Report("finished " + name + " " + std::to_string(result));
            });
        }
    }

    QModelIndex Node(const std::string& utf8Path) const
    {
        const QAbstractItemModel* model = form_->TreeView1->model();
        QModelIndex at;
        for (const QString& caption : QString::fromUtf8(utf8Path.c_str()).split(u'\\')) {
            QModelIndex next;
            for (int r = 0; r < model->rowCount(at) && !next.isValid(); ++r)
                if (model->index(r, 0, at).data().toString() == caption) next = model->index(r, 0, at);
            if (!next.isValid()) return {};
            at = next;
        }
        return at;
    }

    void Select(const std::string& utf8Path) const
    {
        form_->TreeView1->setCurrentIndex(Node(utf8Path));
        QApplication::processEvents();
    }

    void Trigger(TCmd id) const
    {
        QAction* action = form_->Action(id);
        if (!action->isEnabled()) Report("disabled " + action->text().toStdString());
        action->trigger();
    }

    void Act()
    {
        Select("時刻表サイト\\終了サイト\\項目線");
        Trigger(TCmd::Refreshed);
        Report("items " + std::to_string(form_->Core().UrlData.Count()));
        if (scenario_ == "dialog") {
            Select("時刻表サイト\\終了サイト\\対話線");
            Trigger(TCmd::Refreshed);
        } else if (scenario_ == "options") {
            Trigger(TCmd::SetupAction);
        } else if (scenario_ == "debugger") {
            BreakInConversion();
        } else if (scenario_ == "update") {
            Select("時刻表サイト\\終了サイト\\対話線");
            Trigger(TCmd::UpdateAction);
        }
        Report("returned");
    }

    void BreakInConversion() const
    {
        const std::string path = QCoreApplication::applicationDirPath().toStdString() + "/libs/sessend.pss";
        std::ifstream in(path, std::ios::binary);
        const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const size_t at = source.find(kBreakMark);
        if (at == std::string::npos) return Report("no break mark");
        const int line = static_cast<int>(std::count(source.begin(), source.begin() + static_cast<long>(at), '\n'));
        TScriptCall& call = form_->Core().ScriptCall;
        call.SelectIndex(0);
        call.ToggleBreak(line, TBreakKind::Line);
        QItemSelectionModel* sel = form_->ListIcons->selectionModel();
        const QAbstractItemModel* list = form_->ListIcons->model();
        for (int r = 0; r < list->rowCount(); ++r)
            if (list->index(r, 0).data().toString() == QString::fromUtf8("駅一"))
                sel->setCurrentIndex(list->index(r, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QApplication::processEvents();
        Trigger(TCmd::MakeTable);
    }

    std::string scenario_, report_, picture_;
    bool shot_ = false;
    TMainForm* form_ = nullptr;
    QPointer<QWidget> seen_;
    bool debuggerSeen_ = false;
    bool acted_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SCENARIO REPORT [SHOTS]\n", argv[0]);
        return 2;
    }
    TDriver driver(argv[1], argv[2], argc > 3 ? argv[3] : "");
    int programArgc = 1;
    app::forms::TProgramHooks hooks;
    hooks.applicationMade = [&driver] { driver.Start(); };
    hooks.shown = [&driver](TMainForm& form) { driver.Shown(form); };
    return app::forms::RunProgram(programArgc, argv, hooks);
}
