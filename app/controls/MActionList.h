// An action list with one switch that enables or disables every action it holds.
#pragma once

#include "platform/qt/Actions.h"

namespace app::controls {

class TMActionList : public platform::qt::TActionList {
    Q_OBJECT
public:
    explicit TMActionList(QObject* parent = nullptr) : TActionList(parent) {}

    // Stores the switch and gives every action now in the list the same state;
    // actions added later keep their own.
    void SetEnabled(bool on);
    bool Enabled() const { return enabled_; }

private:
    bool enabled_ = false;
};

} // namespace app::controls
