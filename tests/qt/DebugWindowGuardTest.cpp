// The debugger's value window on the offscreen platform: the size the user gave it and
// its wrap check box reach the settings file when the program closes.
#include "WindowFixture.h"

#include "app/forms/DebugMain.h"
#include "app/forms/NaviMain.h"
#include "app/forms/VarForm.h"
#include "platform/Text.h"

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(DebugWindowLayout, TheValueWindowsSizeAndWrapAreWrittenBack)
{
    qttest::MainWindow w;
    w.Ini("VARFORM=0,0,480,320\r\nVARWRAP=0\r\n");
    app::forms::TMainForm& f = w.OpenWindow();
    f.Action(mainwin::TCmd::DebugAction)->trigger();
    QApplication::processEvents();
    app::forms::TVarDisp& value = *f.DebugForm->VarDisp;
    EXPECT_EQ(value.size(), QSize(480, 320));
    EXPECT_FALSE(value.WrapCheck->isChecked());
    value.show();
    value.resize(612, 405);
    QTest::mouseClick(value.WrapCheck, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(value.Memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    ASSERT_TRUE(f.close());
    EXPECT_EQ(w.settings.VarForm.Width(), 612);
    EXPECT_EQ(w.settings.VarForm.Height(), 405);
    EXPECT_TRUE(w.settings.VarWrap);
}

} // namespace
