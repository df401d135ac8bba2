// Actions and the action list.
#include "platform/qt/Actions.h"

#include "platform/qt/Child.h"
#include "platform/qt/QtText.h"

namespace platform::qt {

// Wraps Qt actions for CP932 texts and routes every trigger, from a menu, a shortcut or Execute,
// to OnExecute. The handler is looked up at each trigger, so it may be set or replaced after
// construction.
TAction::TAction(QObject* parent) : QAction(parent)
{
    connect(this, &QAction::triggered, this, [this] {
        if (OnExecute)
            OnExecute(*this);
    });
}

TAction::TAction(std::string_view sjisCaption, QObject* parent) : TAction(parent) { SetCaption(sjisCaption); }

void TAction::SetCaption(std::string_view sjis) { setText(ToQ(sjis)); }

std::string TAction::Caption() const { return FromQ(text()); }

void TAction::SetHint(std::string_view sjis)
{
    // Kept as the original bytes, so Hint needs no conversion back from Qt.
    hint_ = sjis;
    setToolTip(ToQ(sjis));
    setStatusTip(ToQ(sjis));
}

std::string TAction::Hint() const { return hint_; }

void TAction::SetChecked(bool on)
{
    // Must come first: Qt ignores setChecked on an action that is not checkable.
    setCheckable(true);
    setChecked(on);
}

bool TAction::Execute()
{
    if (!isEnabled())
        return false;
    trigger();
    return true;
}

TAction& TActionList::Add(std::string_view sjisCaption)
{
    actions_.push_back(MakeChild<TAction>(this, sjisCaption));
    return *actions_.back();
}

} // namespace platform::qt
