// The item list model.
#include "app/forms/ItemListModel.h"

#include "app/forms/Images.h"
#include "platform/qt/QtText.h"

namespace app::forms {

using platform::qt::ToQ;

namespace {
// Shows a borrowed vector of rows to Qt's views as a read-only table of three columns. BeginReset
// comes before the rows are altered and EndReset after it; in between rowCount answers 0, which
// keeps data and RowChanged away from a vector in flux.
constexpr const char* kColumns[] = {"駅／路線名", "URL", "ツリー名"};
constexpr int kColumnCount = 3;
} // namespace

TItemListModel::TItemListModel(QObject* parent) : QAbstractTableModel(parent) {}

void TItemListModel::BeginReset()
{
    // Qt's begin and end calls must pair up, so a repeated BeginReset joins the reset already
    // open.
    if (resetting_) return;
    beginResetModel();
    resetting_ = true;
}

void TItemListModel::EndReset(const std::vector<TListRow>& rows)
{
    rows_ = &rows;
    // Without an earlier BeginReset the reset is opened here. The flag must drop before
    // endResetModel, because views ask for rowCount again during that call and would still get 0.
    if (!resetting_) beginResetModel();
    resetting_ = false;
    endResetModel();
}

void TItemListModel::RowChanged(int row)
{
    if (resetting_ || !rows_ || row < 0 || row >= rowCount()) return;
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

void TItemListModel::SetIconSize(int pixels)
{
    if (pixels == iconSize_) return;
    iconSize_ = pixels;
    // Column 0 alone carries icons, so the other columns need no repaint.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

int TItemListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    if (parent.isValid() || resetting_ || !rows_) return 0;
    return static_cast<int>(rows_->size());
}

int TItemListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant TItemListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TListRow& row = (*rows_)[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0: return ToQ(row.Caption);
        case 1: return ToQ(row.URL);
        default: return ToQ(row.TreeName);
        }
    case Qt::DecorationRole:
        if (index.column() != 0) return {};
        // The marked icon is painted anew on each request, so it follows the current icon size.
        if (row.StateIndex == TListRow::kFavoriteState) return WithFavoriteMark(ListImage(row.ImageIndex), iconSize_);
        return ListImage(row.ImageIndex);
    default: return {};
    }
}

QVariant TItemListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) return {};
    return QString::fromUtf8(kColumns[section]);
}

Qt::ItemFlags TItemListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

} // namespace app::forms
