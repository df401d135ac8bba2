// The site tree model.
#include "app/forms/SiteTreeModel.h"

#include "app/forms/Images.h"
#include "platform/qt/QtText.h"

#include <QItemSelectionModel>
#include <QTreeView>

#include <algorithm>

namespace app::forms {

using platform::qt::ToQ;

// Keeps the site tree as owned nodes and serves them to a QTreeView, with root_ standing for Qt's
// invalid index. Structural changes first ask Quiet(): outside an update they are wrapped in
// insert or remove signals, while between BeginUpdate and EndUpdate the first one opens a single
// model reset that EndUpdate closes. Selection and expansion are kept in the model too, because a
// reset makes the view forget them, and ApplyView puts them back. applying_ marks selection
// changes made by the program, so that CurrentChanged does not report them through OnChange.
TQtTreeNode::TQtTreeNode(TSiteTreeModel* model, TQtTreeNode* parent, const std::string& caption, int image,
                         int selectedImage, TNodeInfo* data)
    : model_(model), parent_(parent), caption_(caption), text_(ToQ(caption)), image_(image),
      selectedImage_(selectedImage), data_(data)
{
}

// A top-level node reports no parent, so a walk upwards ends there and does not reach root_.
TQtTreeNode* TQtTreeNode::Parent() const { return parent_ == &model_->root_ ? nullptr : parent_; }

void TQtTreeNode::SetCaption(const std::string& caption)
{
    caption_ = caption;
    text_ = ToQ(caption);
    // root_ has no index to announce, and after a reset the view reads all captions again, so
    // neither case sends a signal.
    if (model_->resetting_ || !parent_) return;
    const QModelIndex at = model_->IndexOf(this);
    emit model_->dataChanged(at, at, {Qt::DisplayRole});
}

TQtTreeNode* TQtTreeNode::Child(int index) const
{
    if (index < 0 || index >= ChildCount()) return nullptr;
    return children_[static_cast<size_t>(index)].get();
}

// The new node goes last: with three children present it gets row 3, and rows 3 to 3 are
// announced. The state image is not used.
TQtTreeNode* TQtTreeNode::AddChild(const std::string& caption, int image, int selectedImage, int, TNodeInfo* data)
{
    const int row = ChildCount();
    // Quiet() may open the reset, which Qt must hear of before children_ changes. The answer is
    // kept so that the begin and end calls match.
    const bool quiet = model_->Quiet();
    if (!quiet) model_->beginInsertRows(model_->IndexOf(this), row, row);
    auto child = std::make_unique<TQtTreeNode>(model_, this, caption, image, selectedImage, data);
    child->row_ = row;
    children_.push_back(std::move(child));
    if (!quiet) model_->endInsertRows();
    return children_.back().get();
}

// A node holds itself as well as its descendants; the walk climbs from node, so it costs no more
// than the depth.
bool TQtTreeNode::Holds(const TQtTreeNode* node) const
{
    for (; node; node = node->parent_)
        if (node == this) return true;
    return false;
}

void TQtTreeNode::DeleteChildren()
{
    if (children_.empty()) return;
    // selected_ is a bare pointer, so the selection has to leave these nodes before they are
    // destroyed.
    model_->Removing(*this, false);
    const bool quiet = model_->Quiet();
    if (!quiet) model_->beginRemoveRows(model_->IndexOf(this), 0, ChildCount() - 1);
    children_.clear();
    if (!quiet) model_->endRemoveRows();
}

void TQtTreeNode::Delete()
{
    if (!parent_) return;
    model_->Removing(*this, true);
    // Copied out because the erase below destroys this node; after it only locals may be used.
    TQtTreeNode* parent = parent_;
    const int row = row_;
    const bool quiet = model_->Quiet();
    if (!quiet) model_->beginRemoveRows(model_->IndexOf(parent), row, row);
    auto& siblings = parent->children_;
    siblings.erase(siblings.begin() + row); // destroys this
    // Later siblings move up one, and IndexOf relies on row_: deleting row 1 of four turns rows 2
    // and 3 into 1 and 2.
    for (size_t i = static_cast<size_t>(row); i < siblings.size(); ++i) siblings[i]->row_ = static_cast<int>(i);
    if (!quiet) parent->model_->endRemoveRows();
}

TSiteTreeModel::TSiteTreeModel(QObject* parent)
    : QAbstractItemModel(parent), root_(this, nullptr, std::string(), 0, 0, nullptr)
{
}

TSiteTreeModel::~TSiteTreeModel() = default;

void TSiteTreeModel::Attach(QTreeView* view)
{
    view_ = view;
    view->setModel(this);
    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { CurrentChanged(current); });
    connect(view, &QTreeView::expanded, this, [this](const QModelIndex& i) {
        if (TQtTreeNode* n = NodeAt(i)) n->expanded_ = true;
    });
    connect(view, &QTreeView::collapsed, this, [this](const QModelIndex& i) {
        if (TQtTreeNode* n = NodeAt(i)) n->expanded_ = false;
    });
}

QModelIndex TSiteTreeModel::IndexOf(const TTreeNode* node) const
{
    if (!node || node == &root_) return {};
    const auto* n = static_cast<const TQtTreeNode*>(node);
    return createIndex(n->row_, 0, const_cast<TQtTreeNode*>(n));
}

TQtTreeNode* TSiteTreeModel::NodeAt(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<TQtTreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex TSiteTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const TQtTreeNode* p = parent.isValid() ? NodeAt(parent) : &root_;
    // Past this check Child(row) cannot return null, so a valid index carries a node pointer.
    if (column != 0 || row < 0 || row >= p->ChildCount()) return {};
    return createIndex(row, 0, p->Child(row));
}

QModelIndex TSiteTreeModel::parent(const QModelIndex& child) const
{
    const TQtTreeNode* n = NodeAt(child);
    if (!n || n->parent_ == &root_ || !n->parent_) return {};
    return createIndex(n->parent_->row_, 0, n->parent_);
}

int TSiteTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0) return 0;
    const TQtTreeNode* p = parent.isValid() ? NodeAt(parent) : &root_;
    return p->ChildCount();
}

int TSiteTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TSiteTreeModel::data(const QModelIndex& index, int role) const
{
    const TQtTreeNode* n = NodeAt(index);
    if (!n) return {};
    if (role == Qt::DisplayRole) return n->Text();
    // The icon depends on selected_, which is why a selection change repaints both the old and the
    // new node.
    if (role == Qt::DecorationRole) return ListImage(n == selected_ ? n->SelectedIndex() : n->ImageIndex());
    return {};
}

bool TSiteTreeModel::Quiet()
{
    if (resetting_) return true;
    if (updates_ == 0) return false;
    // The reset waits for the first structural change, so an update that only sets captions or
    // selects does not cause one.
    beginResetModel();
    resetting_ = true;
    return true;
}

void TSiteTreeModel::Removing(TQtTreeNode& top, bool withTop)
{
    if (!selected_ || !top.Holds(selected_)) return;
    if (selected_ == &top && !withTop) return;
    // The selection falls back to the nearest surviving node: the parent when top itself goes,
    // otherwise top. If that is root_, nothing is selected.
    TQtTreeNode* keep = withTop ? top.parent_ : &top;
    selected_ = keep == &root_ ? nullptr : keep;
}

void TSiteTreeModel::Select(TTreeNode* node)
{
    const TTreeNode* old = selected_;
    selected_ = static_cast<TQtTreeNode*>(node);
    // During a reset the choice is only stored; ApplyView hands it to the view when the update
    // ends.
    if (resetting_ || !view_) return;
    applying_ = true;
    view_->selectionModel()->setCurrentIndex(IndexOf(selected_), QItemSelectionModel::ClearAndSelect);
    applying_ = false;
    IconChanged(old);
    IconChanged(selected_);
}

void TSiteTreeModel::Expand(TTreeNode* node)
{
    if (!node || node == &root_) return;
    auto* n = static_cast<TQtTreeNode*>(node);
    n->expanded_ = true;
    if (!resetting_ && view_) view_->expand(IndexOf(n));
}

void TSiteTreeModel::BeginUpdate()
{
    ++updates_;
    if (view_) view_->setUpdatesEnabled(false);
}

void TSiteTreeModel::EndUpdate()
{
    // Updates nest: after two BeginUpdate calls the first EndUpdate leaves the count at 1 and
    // returns. A call without an open update is ignored.
    if (updates_ == 0 || --updates_ > 0) return;
    if (resetting_) {
        resetting_ = false;
        endResetModel();
    }
    ApplyView();
    if (view_) view_->setUpdatesEnabled(true);
}

void TSiteTreeModel::ApplyView()
{
    if (!view_) return;
    applying_ = true;
    std::vector<const TQtTreeNode*> stack{&root_};
    while (!stack.empty()) {
        const TQtTreeNode* n = stack.back();
        stack.pop_back();
        // Nodes below a collapsed one are visited too, so their expansion is back when the user
        // opens it.
        if (n != &root_ && n->expanded_ && !n->children_.empty()) view_->setExpanded(IndexOf(n), true);
        for (const auto& c : n->children_)
            if (!c->children_.empty()) stack.push_back(c.get());
    }
    view_->selectionModel()->setCurrentIndex(IndexOf(selected_), QItemSelectionModel::ClearAndSelect);
    applying_ = false;
}

void TSiteTreeModel::CurrentChanged(const QModelIndex& current)
{
    if (applying_ || updates_ > 0 || resetting_) return;
    const TTreeNode* old = selected_;
    selected_ = NodeAt(current);
    IconChanged(old);
    IconChanged(selected_);
    // Raised last, so a handler that asks Selected() already gets the new node.
    if (OnChange) OnChange(selected_);
}

void TSiteTreeModel::IconChanged(const TTreeNode* node)
{
    if (!node || node == &root_ || resetting_) return;
    const QModelIndex at = IndexOf(node);
    emit dataChanged(at, at, {Qt::DecorationRole});
}

} // namespace app::forms
