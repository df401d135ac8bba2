// The item list as one Qt table model (caption, URL, tree name), which every list
// style shows: the icon views for styles 0 to 2 and the detail view for style 3.
#pragma once

#include "app/MainView.h"

#include <QAbstractTableModel>

#include <vector>

namespace app::forms {

class TItemListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TItemListModel(QObject* parent = nullptr);

    // The rows change between these calls; the model reads them from rows, which the
    // site browser keeps in place until the next BeginReset.
    void BeginReset();
    void EndReset(const std::vector<TListRow>& rows);
    bool Resetting() const { return resetting_; }
    void RowChanged(int row);
    // The size the icons are drawn at (the favourite mark is drawn over them).
    void SetIconSize(int pixels);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const std::vector<TListRow>* rows_ = nullptr;
    bool resetting_ = false;
    int iconSize_ = 16;
};

} // namespace app::forms
