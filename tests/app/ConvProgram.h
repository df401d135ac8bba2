// The main window's core over a program folder with the conversion site's script
// (tests/fixtures/main/libs/conv.pss) and its pages on the loopback server, for the
// tests of the conversion run, the table view and automatic merging.
#pragma once

#include "FakeMainView.h"

#include "app/MainCore.h"
#include "platform/Text.h"
#include "support/ConvSite.h"
#include "support/FakeUI.h"
#include "support/NoSecrets.h"
#include "support/ProgramFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace convtest {

using mainwin::TMainCore;
using mainwin::TConversion;
using mainwin::TSiteBrowser;
using platform::SJ;

inline std::string U(const std::string& sjis) { return platform::SjisToUtf8(sjis); }

// Items of the conversion site's line page.
inline const char* kANorth = "A駅 北町方面";
inline const char* kASouth = "A駅 南町方面";
inline const char* kBNorth = "B駅 北町方面";

struct Conv : testsupport::ProgramFolder {
    testsupport::FakeUI ui;
    TInitParam settings{std::make_unique<testsupport::NoSecrets>()};
    FakeMainView view;
    std::unique_ptr<TMainCore> core;

    Conv() : ProgramFolder({"conv.pss"}) { pages = testsupport::ConvPage; }
    ~Conv()
    {
        if (core && !core->Closed()) core->FormClose();
    }

    // Starts the window and reads the line page into the item list.
    TMainCore& Start()
    {
        core = std::make_unique<TMainCore>(view, settings, ExeName());
        core->FormCreate();
        SelectNode(testsupport::kConvLine);
        core->Browser().RefreshNode(false);
        return *core;
    }
    TConversion& Run() { return core->Conversion(); }
    TTreeNode* Node(const std::string& utf8Path) { return view.FindNode(utf8Path); }
    void SelectNode(const std::string& utf8Path)
    {
        TTreeNode* n = Node(utf8Path);
        ASSERT_NE(n, nullptr) << utf8Path;
        core->Browser().SelectTreeNode(n);
    }
    // Selects the list rows of these captions, in list order.
    void Pick(std::initializer_list<const char*> captions)
    {
        view.selected.clear();
        for (const char* c : captions) {
            const auto& rows = view.Rows();
            auto it = std::find_if(rows.begin(), rows.end(), [&](const TListRow& r) { return U(r.Caption) == c; });
            ASSERT_NE(it, rows.end()) << c;
            view.selected.push_back(static_cast<int>(it - rows.begin()));
        }
        std::sort(view.selected.begin(), view.selected.end());
        core->Browser().ListView1SelectItem(view.selected.back(), true);
    }
    std::vector<std::string> Tabs() const
    {
        std::vector<std::string> out;
        for (const std::string& t : view.tabs) out.push_back(U(t));
        return out;
    }
    std::vector<std::string> Headings()
    {
        std::vector<std::string> out;
        for (int i = 0; i < core->Tables.Count(); ++i) out.push_back(U(core->Tables.GetItemText(i, 0)));
        return out;
    }
    bool Requested(const std::string& target) const
    {
        for (const auto& r : server.Requests())
            if (r.target == target) return true;
        return false;
    }
    bool Shown(const std::string& utf8Part) const
    {
        const std::string part = SJ(utf8Part);
        return std::any_of(ui.shown.begin(), ui.shown.end(), [&](const std::string& s) { return s.find(part) != s.npos; });
    }
    // A file of the program folder holding intermediate text (UTF-8, written in CP932).
    std::string TextFile(const std::string& name, const std::string& utf8Text)
    {
        dir.Write(name, SJ(utf8Text));
        return dir.Sjis(name);
    }
};

} // namespace convtest
