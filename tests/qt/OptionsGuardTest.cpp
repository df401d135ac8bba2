// The options dialog in the main window on the offscreen platform, one control at a
// time: each control shows its own source and only its own, and what the user sets in
// its widget reaches its own target and no other. A swap of two controls shows.
#include "WindowFixture.h"

#include "app/controls/EditButton.h"
#include "app/controls/SpinBtns.h"
#include "app/forms/NaviMain.h"
#include "app/forms/SetupUnit.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>

using app::forms::TMainForm;
using app::forms::TSetupForm;
using mainwin::TCmd;
using mainwin::TMainCore;
using platform::SJ;
using platform::qt::FromQ;
using platform::qt::ToQ;

namespace {

// The program keeps its strings in Shift-JIS; everything in this test is compared in UTF-8, the
// encoding of the literals here, so failure messages stay readable too.
std::string U(const std::string& sjis) { return platform::SjisToUtf8(sjis); }
QString Q(const std::string& utf8) { return QString::fromUtf8(utf8.c_str()); }

// Queues f to run on the options dialog once it is up. The menu action that opens the dialog
// returns only when the dialog closes, so this must be called before the trigger; the timer then
// fires inside the dialog's own event loop. f has to close the dialog itself, or the trigger never
// returns.
template <class F>
void WhenSetupShown(F f)
{
    // Parented to the application because it must outlive this call; it deletes itself once it has
    // found the dialog.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, f] {
        // Null both while no modal window is up and while the modal window is of another class;
        // either way the next tick looks again.
        auto* d = qobject_cast<TSetupForm*>(QApplication::activeModalWidget());
        if (!d) return;
        // Stopped before f runs, so that events handled during f cannot start it a second time.
        // The deletion is deferred because this code runs inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
        f(*d);
    });
    timer->start(10);
}

// The check box's state as a value.
std::string Checked(const QCheckBox* c) { return c->isChecked() ? "1" : "0"; }
// The text of a multi-line box with its lines ended by "|".
std::string Lines(const QPlainTextEdit* e)
{
    std::string out;
    // Empty lines are dropped, so a box holding "甲駅\n乙駅\n" and one without the last line end both
    // give "甲駅|乙駅|".
    for (const QString& l : e->toPlainText().split(u'\n'))
        if (!l.isEmpty()) out += l.toStdString() + "|";
    return out;
}
// The same form for a list of the program, whose items are Shift-JIS. Unlike the box version it
// keeps empty items, so a stray empty entry shows up as a bare "|".
std::string Lines(const TStringList& list)
{
    std::string out;
    for (const std::string& l : list.Items()) out += U(l) + "|";
    return out;
}
// Lines ended by "|" as the user types them into a multi-line box.
QString BoxLines(const std::string& v)
{
    QString t = Q(v);
    // The last bar ends a line rather than separating two, so it goes first: "甲駅|乙駅|" becomes
    // "甲駅\n乙駅" with no empty line after it. An empty value clears the box.
    if (t.endsWith(u'|')) t.chop(1);
    return t.replace(u'|', u'\n');
}
std::string Flag(bool b) { return b ? "1" : "0"; }
// The file names of the checked entries of the script list, each followed by ",".
std::string CheckedFiles(const QTreeWidget* t)
{
    std::string out;
    for (int i = 0; i < t->topLevelItemCount(); ++i)
        if (t->topLevelItem(i)->checkState(0) == Qt::Checked) out += t->topLevelItem(i)->text(0).toStdString() + ",";
    return out;
}
// Sets every entry, not only the named ones: with "rail.pss," the entry rail.pss is checked and
// bus.pss is unchecked, and an empty string unchecks them all. This is the inverse of CheckedFiles
// and takes the same comma-ended form.
void CheckFiles(QTreeWidget* t, const std::string& files)
{
    for (int i = 0; i < t->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = t->topLevelItem(i);
        const bool on = files.find(item->text(0).toStdString() + ",") != std::string::npos;
        item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
}

// One control: its source set to a value, what its widget shows, the widget set by the
// user, and what its target holds afterwards (values in UTF-8).
struct Control {
    // Labels the failures of a round, and TargetOf picks out DelStrList by it, so that name must
    // stay the same in both places.
    const char* name;
    // on and edited must both differ from off, as a value found at the wrong control is recognised
    // only by that difference.
    std::string off, on, edited; // the value every other round leaves; this round's; the user's
    // Writes where the dialog should read from. For some controls this is a different place from
    // the one target reads after OK.
    std::function<void(TMainCore&, const std::string&)> setSource;
    std::function<std::string(TSetupForm&)> shown;
    std::function<void(TSetupForm&, const std::string&)> edit;
    std::function<std::string(TMainCore&)> target;
};

// Builds the table the test walks through. Entries hold pointers to members, not widgets, so the
// table can be made before a dialog exists and applied to whichever dialog is open in a round.
std::vector<Control> Controls()
{
    // Gives the shown and edit functions of a line edit as a pair. The form's member is itself a
    // pointer, so d.*box yields the widget of the dialog passed in.
    auto text = [](QLineEdit* TSetupForm::*box) {
        return std::make_pair([box](TSetupForm& d) { return (d.*box)->text().toStdString(); },
                              [box](TSetupForm& d, const std::string& v) { (d.*box)->setText(Q(v)); });
    };
    auto check = [](QCheckBox* TSetupForm::*box) {
        return std::make_pair([box](TSetupForm& d) { return Checked(d.*box); },
                              [box](TSetupForm& d, const std::string& v) { (d.*box)->setChecked(v == "1"); });
    };
    std::vector<Control> out;
    // A text setting held directly in the settings. n makes the values unique, for example 値1 and
    // 新1 for AgentBox, so two swapped boxes show each other's number; it must not be reused by
    // addText or addLogin.
    auto addText = [&](const char* name, QLineEdit* TSetupForm::*box, std::string TInitParam::*field, int n) {
        const auto [shown, edit] = text(box);
        out.push_back({name, "", "値" + std::to_string(n), "新" + std::to_string(n),
                       [field](TMainCore& m, const std::string& v) { m.Settings().*field = SJ(v); }, shown, edit,
                       [field](TMainCore& m) { return U(m.Settings().*field); }});
    };
    // Like addText, for fields one level down in the Internet part of the settings.
    auto addLogin = [&](const char* name, QLineEdit* TSetupForm::*box, std::string TInternetValues::*field, int n) {
        const auto [shown, edit] = text(box);
        out.push_back({name, "", "値" + std::to_string(n), "新" + std::to_string(n),
                       [field](TMainCore& m, const std::string& v) { m.Settings().Internet.*field = SJ(v); }, shown,
                       edit, [field](TMainCore& m) { return U(m.Settings().Internet.*field); }});
    };
    // Flags have just two values, so on and edited are both "1". A swap still shows, because in
    // each round a single control is on and the "1" then turns up at the wrong position.
    auto addFlag = [&](const char* name, QCheckBox* TSetupForm::*box, bool TInitParam::*field) {
        const auto [shown, edit] = check(box);
        out.push_back({name, "0", "1", "1", [field](TMainCore& m, const std::string& v) { m.Settings().*field = v == "1"; },
                       shown, edit, [field](TMainCore& m) { return Flag(m.Settings().*field); }});
    };
    {
        // This state lives in the check mark of a menu command, not in a settings field, so both
        // ends go through the command.
        const auto [shown, edit] = check(&TSetupForm::CacheCheck);
        out.push_back({"CacheCheck", "0", "1", "1",
                       [](TMainCore& m, const std::string& v) { m.SetChecked(TCmd::CacheEnable, v == "1"); }, shown, edit,
                       [](TMainCore& m) { return Flag(m.Checked(TCmd::CacheEnable)); }});
    }
    // The values pass through std::stoi, which throws on an empty string, so off is a number here
    // too.
    out.push_back({"CacheDate", "7", "42", "55",
                   [](TMainCore& m, const std::string& v) { m.Settings().Internet.CacheDays = std::stoi(v); },
                   [](TSetupForm& d) { return std::to_string(d.CacheDate->Value()); },
                   [](TSetupForm& d, const std::string& v) { d.CacheDate->SetValue(static_cast<uint32_t>(std::stoi(v))); },
                   [](TMainCore& m) { return std::to_string(m.Settings().Internet.CacheDays); }});
    addText("AgentBox", &TSetupForm::AgentBox, &TInitParam::UserAgent, 1);
    addLogin("UserBox", &TSetupForm::UserBox, &TInternetValues::User, 2);
    addLogin("PasswdBox", &TSetupForm::PasswdBox, &TInternetValues::Pass, 3);
    addLogin("ProxyUser", &TSetupForm::ProxyUser, &TInternetValues::ProxyUser, 4);
    addLogin("ProxyPass", &TSetupForm::ProxyPass, &TInternetValues::ProxyPass, 5);
    addText("WebMapion", &TSetupForm::WebMapion, &TInitParam::Mapion, 6);
    addText("WebMapfan", &TSetupForm::WebMapfan, &TInitParam::Mapfan, 7);
    // Source and target differ: the checks come from the script engine's exclude list, while the
    // result is read from the Ignores setting. The names are those of the two scripts the test's
    // window is made with.
    out.push_back({"FileListView", "", "bus.pss,", "rail.pss,",
                   [](TMainCore& m, const std::string& v) { m.ScriptCall.ExcludeList.SetCommaText(v); },
                   [](TSetupForm& d) { return CheckedFiles(d.FileListView); },
                   [](TSetupForm& d, const std::string& v) { CheckFiles(d.FileListView, v); },
                   [](TMainCore& m) { return m.Settings().Ignores; }});
    addFlag("NoIncHolyday", &TSetupForm::NoIncHolyday, &TInitParam::NoCfgHoliday);
    addFlag("TopAsName", &TSetupForm::TopAsName, &TInitParam::NameToPis);
    {
        const auto [shown, edit] = check(&TSetupForm::UseExchg);
        out.push_back({"UseExchg", "0", "1", "1", [](TMainCore& m, const std::string& v) { m.Settings().Norikae = v == "1"; },
                       shown, edit, [](TMainCore& m) {
                           // The setting, the switch and the model's option.
                           const bool all = m.Settings().Norikae && m.Checked(TCmd::ExchgAction) && m.Tables.AddTransferNotes;
                           const bool none = !m.Settings().Norikae && !m.Checked(TCmd::ExchgAction) && !m.Tables.AddTransferNotes;
                           return all ? std::string("1") : none ? std::string("0") : std::string("mixed");
                       }});
    }
    // This control hands out its text in Shift-JIS, unlike the line edits, hence the conversion at
    // the widget as well as at the setting.
    out.push_back({"CFGFile", "", "/cfg/値8.cfg", "/cfg/新8.cfg",
                   [](TMainCore& m, const std::string& v) { m.Settings().VelmCfg = SJ(v); },
                   [](TSetupForm& d) { return U(d.CFGFile->Text()); },
                   [](TSetupForm& d, const std::string& v) { d.CFGFile->SetText(SJ(v)); },
                   [](TMainCore& m) { return U(m.Settings().VelmCfg); }});
    {
        const auto [shown, edit] = check(&TSetupForm::LimitSattion);
        out.push_back({"LimitSattion", "0", "1", "1",
                       [](TMainCore& m, const std::string& v) { m.Settings().AutoStation = v == "1"; }, shown, edit,
                       [](TMainCore& m) {
                           // The setting and the command's check mark must agree; "mixed" fails
                           // the comparison whichever value was wanted.
                           const bool s = m.Settings().AutoStation, c = m.Checked(TCmd::ArriveAction);
                           return s == c ? Flag(s) : std::string("mixed");
                       }});
    }
    out.push_back({"StationLists", "", "甲駅|乙駅|", "丙駅|",
                   [](TMainCore& m, const std::string& v) {
                       TStringList l;
                       // Splits the UTF-8 text before converting each piece. "甲駅|乙駅|" has its bars
                       // at bytes 6 and 13, giving two names; text after the last bar would be
                       // dropped, so values must end with one.
                       for (size_t at = 0, bar; (bar = v.find('|', at)) != std::string::npos; at = bar + 1)
                           l.Add(SJ(v.substr(at, bar - at)));
                       m.Tables.StationList.SetText(l.GetText());
                   },
                   [](TSetupForm& d) { return Lines(d.StationLists); },
                   [](TSetupForm& d, const std::string& v) { d.StationLists->setPlainText(BoxLines(v)); },
                   [](TMainCore& m) { return Lines(m.Tables.StationList); }});
    {
        const auto [shown, edit] = check(&TSetupForm::AutoMerge);
        out.push_back({"AutoMerge", "0", "1", "1", [](TMainCore& m, const std::string& v) { m.Settings().AutoMerge = v == "1"; },
                       shown, edit, [](TMainCore& m) { return Flag(m.Settings().AutoMerge); }});
    }
    {
        const auto [shown, edit] = check(&TSetupForm::AddLine);
        // AddLine and KindCheck share one array, at index 0 and 1; a mix-up of the two indices
        // shows as a swap.
        out.push_back({"AddLine", "0", "1", "1",
                       [](TMainCore& m, const std::string& v) { m.Settings().AddLineInfo[0] = v == "1"; }, shown, edit,
                       [](TMainCore& m) { return Flag(m.Settings().AddLineInfo[0]); }});
    }
    {
        const auto [shown, edit] = check(&TSetupForm::KindCheck);
        out.push_back({"KindCheck", "0", "1", "1",
                       [](TMainCore& m, const std::string& v) { m.Settings().AddLineInfo[1] = v == "1"; }, shown, edit,
                       [](TMainCore& m) { return Flag(m.Settings().AddLineInfo[1]); }});
    }
    {
        const auto [shown, edit] = text(&TSetupForm::DelStrList);
        out.push_back({"DelStrList", "", "値9,値10", "新9",
                       [](TMainCore& m, const std::string& v) { m.Settings().DelString = SJ(v); }, shown, edit,
                       [](TMainCore& m) {
                           // The setting, and the model's replace list split from it.
                           std::string list;
                           // Each item gets a leading comma, so an empty item still counts. After
                           // the user enters 新9 the result is "新9/,新9"; with nothing entered it is
                           // just "/".
                           for (const std::string& s : m.Tables.ReplaceList.Items()) list += "," + U(s);
                           return U(m.Settings().DelString) + "/" + list;
                       }});
        out.back().off = "";
    }
    out.push_back({"MergeList", "", "規則一|規則二|", "規則三|",
                   [](TMainCore& m, const std::string& v) {
                       std::string t = SJ(v);
                       // Each bar becomes a line end, so "規則一|規則二|" is stored as two complete
                       // lines. The inserted text holds no bar, so the loop comes to an end.
                       for (size_t at; (at = t.find('|')) != std::string::npos;) t.replace(at, 1, "\r\n");
                       m.MergeRules.SetText(t);
                   },
                   [](TSetupForm& d) { return Lines(d.MergeList); },
                   [](TSetupForm& d, const std::string& v) { d.MergeList->setPlainText(BoxLines(v)); },
                   [](TMainCore& m) { return Lines(m.MergeRules); }});
    return out;
}

// What the target holds after the user set the widget to v (DelStrList's target also
// shows the model's list).
std::string TargetOf(const Control& c, const std::string& v)
{
    if (std::string(c.name) != "DelStrList") return v;
    std::string list;
    // Splits at commas as the model is expected to: "値9,値10" gives ",値9,値10". Going on while at
    // equals the size lets a trailing comma yield an empty last item; an empty v has no items at
    // all.
    for (size_t at = 0; at <= v.size() && !v.empty();) {
        size_t comma = v.find(',', at);
        if (comma == std::string::npos) comma = v.size();
        list += "," + v.substr(at, comma - at);
        at = comma + 1;
    }
    return v + "/" + list;
}

// One round per control. With only that control's source on, the dialog is opened, all widgets are
// read, only that control is given its edited value, and after OK all targets are read. Each
// comparison covers the whole table, so a value that lands elsewhere is seen as well as one that
// is missing.
TEST(OptionsDialog, EachControlShowsItsOwnSourceAndWritesItsOwnTarget)
{
    qttest::MainWindow w({"rail.pss", "bus.pss"});
    // One window serves all rounds, so whatever a round writes is still there when the next
    // begins.
    TMainForm& f = w.OpenWindow();
    TMainCore& core = f.Core();
    const std::vector<Control> controls = Controls();
    // Keep this count in step with Controls(), so that an entry cannot drop out unnoticed.
    ASSERT_EQ(controls.size(), 21u);
    for (size_t r = 0; r < controls.size(); ++r) {
        const Control& c = controls[r];
        SCOPED_TRACE(c.name);
        // Resets what earlier rounds left behind, this control's own source included, before its
        // on value is set.
        for (const Control& other : controls) other.setSource(core, other.off);
        c.setSource(core, c.on);
        std::vector<std::string> shown, want;
        bool done = false;
        WhenSetupShown([&](TSetupForm& d) {
            // Everything is read before the first edit, so that shown reflects the sources alone.
            for (const Control& other : controls) shown.push_back(other.shown(d));
            // The user sets this control only; every other is left off.
            for (const Control& other : controls) other.edit(d, other.off);
            // Comes after the loop, which has just set this control to off as well.
            c.edit(d, c.edited);
            done = true;
            // Closes the dialog and so lets the trigger below return; the locals captured by
            // reference are still alive at this point.
            d.OkButton->click();
        });
        f.Action(TCmd::SetupAction)->trigger();
        // Without the dialog, shown would be empty and the targets would merely repeat the
        // sources.
        ASSERT_TRUE(done);
        std::vector<std::string> wantShown, targets, wantTargets;
        for (const Control& other : controls) {
            // Compared by address, which works because c and other both refer to elements of the
            // same vector.
            const bool self = &other == &c;
            wantShown.push_back(self ? c.on : other.off);
            targets.push_back(other.target(core));
            // In the round of UserBox, the fourth entry, the wanted targets begin "0", "7", "",
            // "新2", and DelStrList's entry is "/".
            wantTargets.push_back(TargetOf(other, self ? c.edited : other.off));
        }
        EXPECT_EQ(shown, wantShown);
        EXPECT_EQ(targets, wantTargets);
    }
}

} // namespace
