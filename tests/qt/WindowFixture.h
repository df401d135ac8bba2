// The main window over a test program folder, for the window tests: dialogs answered
// from the fake UI's queues, the message loop pumped as the program pumps it, nothing
// really started, and the site tree and the item list found by their captions.
#pragma once

#include "support/FakeUI.h"
#include "support/NoSecrets.h"
#include "support/ProgramFolder.h"

#include "app/IniParam.h"
#include "app/forms/NaviMain.h"
#include "platform/ProcessStarter.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUI.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QSize>
#include <QTreeView>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace qttest {

// Nothing is really started: no browser, no help viewer; what was asked is kept.
class NoStarter final : public platform::ProcessStarter {
public:
    std::vector<std::vector<std::string>> started;
    bool Start(const std::vector<std::string>& argv, const std::string&) override
    {
        started.push_back(argv);
        return true;
    }
    bool Available(const std::string&) override { return true; }
};

struct MainWindow : testsupport::ProgramFolder {
    testsupport::FakeUI ui;
    platform::qt::QtUIServices pump;
    TInitParam settings{std::make_unique<testsupport::NoSecrets>()};
    NoStarter starter;
    std::unique_ptr<app::forms::TMainForm> form;
    std::function<void()> onPump; // called after each pump of the program's

    explicit MainWindow(std::initializer_list<const char*> scripts = {"rail.pss"}) : ProgramFolder(scripts)
    {
        ui.onPump = [this] {
            pump.Pump();
            if (onPump) onPump();
        };
        ui.onPumpNow = [this] { pump.PumpNow(); };
    }
    ~MainWindow()
    {
        if (form) form->close();
    }
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Makes and shows the window, at a size when one is given, and lets it settle.
    app::forms::TMainForm& OpenWindow(QSize size = {})
    {
        form = std::make_unique<app::forms::TMainForm>(settings, ExeName(), starter);
        if (size.isValid()) form->resize(size);
        form->show();
        QApplication::processEvents();
        return *form;
    }
    // The tree node at a path of captions (UTF-8, "\" between them); invalid when missing.
    QModelIndex Node(const std::string& utf8Path) const
    {
        const QAbstractItemModel* model = form->TreeView1->model();
        QModelIndex at;
        for (const QString& caption : platform::qt::ToQ(platform::SJ(utf8Path)).split(u'\\')) {
            QModelIndex next;
            for (int r = 0; r < model->rowCount(at) && !next.isValid(); ++r)
                if (model->index(r, 0, at).data().toString() == caption) next = model->index(r, 0, at);
            if (!next.isValid()) return {};
            at = next;
        }
        return at;
    }
    // Selects the list rows of these captions (UTF-8) and nothing else; false when a
    // caption has no row.
    bool Pick(std::initializer_list<const char*> utf8Captions)
    {
        QItemSelectionModel* sel = form->ListIcons->selectionModel();
        sel->clearSelection();
        const QAbstractItemModel* m = form->ListIcons->model();
        bool all = true;
        for (const char* c : utf8Captions) {
            bool found = false;
            for (int r = 0; r < m->rowCount(); ++r) {
                if (m->index(r, 0).data().toString() != QString::fromUtf8(c)) continue;
                sel->setCurrentIndex(m->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
                found = true;
            }
            all = all && found;
        }
        QApplication::processEvents();
        return all;
    }
    // The item list's captions, in UTF-8.
    std::vector<std::string> ListCaptions() const
    {
        std::vector<std::string> out;
        const QAbstractItemModel* m = form->ListIcons->model();
        for (int r = 0; r < m->rowCount(); ++r) out.push_back(m->index(r, 0).data().toString().toStdString());
        return out;
    }
};

} // namespace qttest
