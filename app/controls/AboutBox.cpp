// Reading the version block and building the about box.
#include "app/controls/AboutBox.h"

#include "app/controls/BevLabel.h"
#include "app/controls/VersionInfo.h"
#include "platform/Text.h"
#include "platform/qt/Child.h"
#include "platform/qt/QtText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace app::controls {

using platform::qt::FromQ;
using platform::qt::MakeChild;
using platform::qt::ToQ;

namespace {

// Fills ten string fields from key and value pairs, derives the version texts from them and shows
// them in a fixed-size dialog. TAboutForm builds the widgets and wires only the OK button;
// MakeForm then puts in the texts, connects the mail and web buttons that have an address, and
// sizes and places the form. HomePage, MailAddr, ButtonCaption and Position must therefore be set
// before MakeForm or Execute is called.
constexpr QSize kClientSize{312, 207};
constexpr int kCommentsHeight = 60;
constexpr int kButtonRowHeight = 30;
constexpr int kCommentsTextBorder = 4;
constexpr const char* kRightsNotice = "All Rights Reserved.";

// Each search resumes after the text just put in, so a replacement that contains from is not
// replaced again. from must not be empty: it would match at every step and the loop would not end.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

} // namespace

VersionStrings ProgramVersionBlock()
{
    VersionStrings block;
    for (const auto& [key, value] : build::kVersionStrings)
        block.emplace_back(std::string(key), platform::Utf8ToSjis(value));
    return block;
}

// Starts from the screen's centre, which spDefault and spScreenCenter keep, and lets the other
// positions override x and y. On a 1024 by 768 screen at 0,0 a 312 by 207 box goes to 356,280 when
// centred and to 710,559 for spBottomRight. The result is not clamped to the screen.
QPoint PlaceBox(TScreenPosition position, const QRect& screen, const QSize& box, const QRect& mainWindow)
{
    using P = TScreenPosition;
    int x = screen.left() + (screen.width() - box.width()) / 2;
    int y = screen.top() + (screen.height() - box.height()) / 2;
    switch (position) {
    case P::spTopLeft:
    case P::spBottomLeft: x = screen.left(); break;
    case P::spTopRight:
    case P::spBottomRight: x = screen.left() + screen.width() - box.width() - 2; break;
    case P::spFormCenter: x = mainWindow.left() + (mainWindow.width() - box.width()) / 2; break;
    default: break;
    }
    switch (position) {
    case P::spTopLeft:
    case P::spTopRight: y = screen.top(); break;
    case P::spBottomLeft:
    case P::spBottomRight: y = screen.top() + screen.height() - box.height() - 2; break;
    case P::spFormCenter: y = mainWindow.top() + (mainWindow.height() - box.height()) / 2; break;
    default: break;
    }
    return {x, y};
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* outer = MakeChild<QVBoxLayout>(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->setSpacing(4);
    // A fixed frame: the usual size, or what the texts need when they need more.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* panel = MakeChild<QFrame>(this);
    panel->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(panel, 1);

    // The usual size less the outer margins of 6 on each side and the button row: 300 by 165.
    // Being a minimum, it lets longer texts enlarge the panel.
    panel->setMinimumSize(kClientSize.width() - 12, kClientSize.height() - 12 - kButtonRowHeight);
    auto* panelBox = MakeChild<QVBoxLayout>(panel);
    panelBox->setContentsMargins(6, 6, 6, 6);
    panelBox->setSpacing(2);
    auto top = std::make_unique<QHBoxLayout>();
    Icon = MakeChild<QLabel>(panel);
    Icon->setFixedSize(32, 32);
    top->addWidget(Icon, 0, Qt::AlignTop);
    auto names = std::make_unique<QVBoxLayout>();
    ProductName = MakeChild<QLabel>(panel);
    // Plain text keeps Qt from treating a version string that looks like markup as rich text.
    ProductName->setTextFormat(Qt::PlainText);
    Version = MakeChild<QLabel>(panel);
    Version->setTextFormat(Qt::PlainText);
    Version->setAlignment(Qt::AlignHCenter);
    QFont bold = Version->font();
    bold.setBold(true);
    Version->setFont(bold);
    names->addWidget(ProductName);
    names->addWidget(Version);
    // addLayout takes ownership of the inner layout, hence the release.
    top->addLayout(names.release(), 1);
    panelBox->addLayout(top.release());
    panelBox->addStretch(1);

    Copyright = MakeChild<QLabel>(panel);
    Copyright->setTextFormat(Qt::PlainText);
    Copyright->setAlignment(Qt::AlignHCenter);
    Rights = MakeChild<QLabel>(panel);
    Rights->setText(QString::fromUtf8(kRightsNotice));
    Rights->setAlignment(Qt::AlignHCenter);
    Comments = MakeChild<TBevelLabel>(panel);
    Comments->setFixedHeight(kCommentsHeight);
    Comments->SetBevelOuter(TBevelCut::bvLowered);
    Comments->SetBevelInner(TBevelCut::bvNone);
    Comments->SetTextBorder(kCommentsTextBorder);
    Comments->SetWordWrap(true);
    panelBox->addWidget(Copyright);
    panelBox->addWidget(Rights);
    panelBox->addWidget(Comments);

    auto buttons = std::make_unique<QHBoxLayout>();
    OpenWeb = MakeChild<QToolButton>(this);
    OpenWeb->setAutoRaise(true);
    OpenWeb->setText(QStringLiteral("作者HPを開く"));
    MailTo = MakeChild<QToolButton>(this);
    MailTo->setAutoRaise(true);
    MailTo->setText(QStringLiteral("ﾒｰﾙ送信"));
    OKButton = MakeChild<QPushButton>(this, QStringLiteral("OK"));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(OpenWeb);
    buttons->addWidget(MailTo);
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    outer->addLayout(buttons.release());
}

TAboutDialog::TAboutDialog(const std::optional<VersionStrings>& block, TAppControl& launcher) : launcher_(launcher)
{
    if (block && !block->empty()) {
        for (size_t k = 0; k < kKeys.size(); ++k) {
            std::string& field = Field(k);
            if (!field.empty())
                continue;
            // The first pair with the key wins; a key missing from the block leaves its field
            // empty.
            for (const auto& [key, value] : *block)
                if (key == kKeys[k]) {
                    field = value;
                    break;
                }
        }
        // The comments label is left with its own newline handling off, so a written backslash and
        // "n" must become a real line break here.
        Comments = ReplaceAll(Comments, "\\n", "\r\n");
    }
    Caption = FromQ(QGuiApplication::applicationDisplayName());
}

std::string& TAboutDialog::Field(size_t key)
{
    // The order must match kKeys entry for entry, because the constructor uses one index for both;
    // key must be below 10.
    std::string* fields[] = {&CompanyName,      &FileDescription, &FileVersion, &InternalName,   &LegalCopyright,
                             &LegalTradeMarks, &OriginalFilename, &ProductName, &ProductVersion, &Comments};
    return *fields[key];
}

std::string TAboutDialog::ShortVersion() const
{
    const size_t dot = FileVersion.rfind('.');
    return dot == std::string::npos ? FileVersion : FileVersion.substr(0, dot);
}

std::string TAboutDialog::VersionText() const
{
    std::string text = ProductName + "\n" + "Version. " + FileVersion + ")";
    const size_t dot = text.rfind('.');
    text.replace(dot, 1, " (Build ");
    return text;
}

std::unique_ptr<TAboutForm> TAboutDialog::MakeForm(QWidget* mainWindow)
{
    // The form has an owning pointer and a Qt parent, so the caller must release it before
    // mainWindow is destroyed, which deletes its children.
    auto form = std::make_unique<TAboutForm>(mainWindow);
    form->MailTo->setVisible(!MailAddr.empty());
    form->OpenWeb->setVisible(!HomePage.empty());
    // The click handlers capture this, so the TAboutDialog must outlive the form.
    if (!MailAddr.empty())
        QObject::connect(form->MailTo, &QToolButton::clicked, form.get(), [this] { MailToClick(); });
    if (!HomePage.empty())
        QObject::connect(form->OpenWeb, &QToolButton::clicked, form.get(), [this] { OpenWebClick(); });
    form->MailTo->setToolTip(ToQ(MailAddr));
    form->OpenWeb->setToolTip(ToQ(HomePage));
    if (!ButtonCaption.empty())
        form->OpenWeb->setText(ToQ(ButtonCaption));
    // The label named ProductName shows FileDescription; the ProductName string is the first line
    // of the Version label.
    form->ProductName->setText(ToQ(FileDescription));
    form->Version->setText(ToQ(VersionText()));
    form->Copyright->setText(ToQ(LegalCopyright));
    form->Comments->SetCaption(Comments);
    form->setWindowTitle(ToQ(Caption) + QStringLiteral(" の情報"));

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect screenRect = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const QRect mainRect = mainWindow ? mainWindow->frameGeometry() : screenRect;
    // PlaceBox needs the final size, so the form is sized after its texts are set and before it is
    // moved.
    form->adjustSize();
    form->move(PlaceBox(Position, screenRect, form->size(), mainRect));
    const QIcon icon = QApplication::windowIcon().isNull()
                           ? form->style()->standardIcon(QStyle::SP_MessageBoxInformation)
                           : QApplication::windowIcon();
    form->Icon->setPixmap(icon.pixmap(32, 32));
    return form;
}

void TAboutDialog::Execute(QWidget* mainWindow)
{
    auto form = MakeForm(mainWindow);
    form->exec();
}

void TAboutDialog::MailToClick()
{
    // The launcher puts "mailto:" in front of an address itself.
    launcher_.OpenURL(nullptr, MailAddr);
}

void TAboutDialog::OpenWebClick() { launcher_.OpenURL(nullptr, HomePage); }

} // namespace app::controls
