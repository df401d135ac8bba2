// Commands of a window: actions with caption, shortcut, hint, tag, enabled and
// checked state, and the list that holds a window's actions.
#pragma once

#include <QAction>
#include <QKeySequence>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::qt {

class TAction : public QAction {
    Q_OBJECT
public:
    explicit TAction(QObject* parent = nullptr);
    TAction(std::string_view sjisCaption, QObject* parent);

    void SetCaption(std::string_view sjis);
    std::string Caption() const;
    void SetShortCut(const QKeySequence& key) { setShortcut(key); }
    QKeySequence ShortCut() const { return shortcut(); }
    // The hint shows as tool tip and in the status bar.
    void SetHint(std::string_view sjis);
    std::string Hint() const;
    void SetTag(long tag) { tag_ = tag; }
    long Tag() const { return tag_; }
    void SetEnabled(bool on) { setEnabled(on); }
    bool Enabled() const { return isEnabled(); }
    // Setting a checked state makes the action a switch.
    void SetChecked(bool on);
    bool Checked() const { return isChecked(); }

    // Raised when the action is carried out (menu, button, shortcut or Execute).
    std::function<void(TAction&)> OnExecute;
    // Carries the action out when it is enabled; true when it was.
    bool Execute();

private:
    long tag_ = 0;
    std::string hint_;
};

// The actions of one window, in the order they were added. The list owns them.
class TActionList : public QObject {
    Q_OBJECT
public:
    explicit TActionList(QObject* parent = nullptr) : QObject(parent) {}

    TAction& Add(std::string_view sjisCaption);
    size_t Count() const { return actions_.size(); }
    TAction& Action(size_t i) const { return *actions_.at(i); }
    const std::vector<TAction*>& Actions() const { return actions_; }

private:
    std::vector<TAction*> actions_; // children of this list
};

} // namespace platform::qt
