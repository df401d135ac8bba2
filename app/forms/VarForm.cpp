// VarForm: the value window.
#include "app/forms/VarForm.h"

#include "platform/qt/Child.h"
#include "platform/qt/QtText.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace app::forms {

using platform::qt::MakeChild;
using platform::qt::ToQ;

// Builds a tool window with a read-only text box above a bar that holds the wrap check box and a
// close button. ShowText fills and shows it, and closing merely hides it, so one window serves
// again and again. The check box holds the wrap state, and SetWrap keeps the text box in step with
// it.
TVarDisp::TVarDisp(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("VarDisp"));
    setWindowTitle(QString::fromUtf8("変数"));
    auto* layout = MakeChild<QVBoxLayout>(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    Memo = MakeChild<QPlainTextEdit>(this);
    Memo->setObjectName(QStringLiteral("VarMemo"));
    Memo->setReadOnly(true);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(Memo, 1);
    // Made without a parent because this widget already has its layout; addLayout below takes
    // ownership.
    auto* bar = MakeChild<QHBoxLayout>(static_cast<QWidget*>(nullptr));
    WrapCheck = MakeChild<QCheckBox>(this);
    WrapCheck->setText(QString::fromUtf8("右端で折り返す"));
    bar->addWidget(WrapCheck);
    bar->addStretch(1);
    CloseBtn = MakeChild<QToolButton>(this);
    CloseBtn->setText(QString::fromUtf8("×"));
    bar->addWidget(CloseBtn);
    layout->addLayout(bar);
    connect(CloseBtn, &QToolButton::clicked, this, &QWidget::hide);
    connect(WrapCheck, &QCheckBox::toggled, this, [this](bool on) { SetWrap(on); });
    // The box starts unchecked, so no toggled signal comes; this call replaces the text box's
    // default wrapping.
    SetWrap(false);
}

void TVarDisp::ShowText(const std::string& caption, const std::string& text)
{
    setWindowTitle(caption.empty() ? QString::fromUtf8("変数") : ToQ(caption));
    QString body = ToQ(text);
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Memo->setPlainText(body);
    show();
    raise();
}

void TVarDisp::SetWrap(bool on)
{
    // setChecked raises toggled, which calls SetWrap again; that inner call finds the box already
    // equal and goes no deeper.
    if (WrapCheck->isChecked() != on) WrapCheck->setChecked(on);
    Memo->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

bool TVarDisp::Wrap() const { return WrapCheck->isChecked(); }

void TVarDisp::closeEvent(QCloseEvent* event)
{
    // Closing only hides it.
    hide();
    // An ignored close event stops Qt's own close handling, so the window and its text remain.
    event->ignore();
}

} // namespace app::forms
