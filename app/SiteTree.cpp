// SiteTree: the in-memory tree node and tree view.
#include "app/SiteTree.h"

#include <algorithm>

// Keeps a tree in which each node owns its children and points back to its parent, so erasing one
// node frees its whole subtree. The view is found by climbing to the root, the one node with view_
// set. Both deleting methods call Removing first, which moves a selection out of the subtree while
// the parent links can still be followed.
TPlainTreeNode::TPlainTreeNode(TPlainTreeNode* parent, std::string caption, int image, int selectedImage,
                               int stateImage, TNodeInfo* data)
    : parent_(parent), caption_(std::move(caption)), image_(image), selectedImage_(selectedImage),
      stateImage_(stateImage), data_(data)
{
}

TPlainTreeNode* TPlainTreeNode::Parent() const
{
    // The view's invisible root is nobody's parent.
    return parent_ && parent_->view_ ? nullptr : parent_;
}

TPlainTreeNode* TPlainTreeNode::Child(int index) const
{
    if (index < 0 || index >= ChildCount()) return nullptr;
    return children_[static_cast<size_t>(index)].get();
}

TPlainTreeNode* TPlainTreeNode::AddChild(const std::string& caption, int image, int selectedImage, int stateImage,
                                         TNodeInfo* data)
{
    children_.push_back(std::make_unique<TPlainTreeNode>(this, caption, image, selectedImage, stateImage, data));
    return children_.back().get();
}

// Climbs the raw parent_ links, since Parent() hides the root; this way the root holds the nodes
// below it too.
bool TPlainTreeNode::Holds(const TTreeNode* node) const
{
    for (const TPlainTreeNode* n = static_cast<const TPlainTreeNode*>(node); n; n = n->parent_)
        if (n == this) return true;
    return false;
}

TPlainTreeView* TPlainTreeNode::View() const
{
    const TPlainTreeNode* n = this;
    while (n->parent_) n = n->parent_;
    return n->view_;
}

void TPlainTreeNode::DeleteChildren()
{
    if (TPlainTreeView* v = View()) v->Removing(*this, false);
    children_.clear();
}

void TPlainTreeNode::Delete()
{
    if (!parent_) return;
    if (TPlainTreeView* v = View()) v->Removing(*this, true);
    auto& siblings = parent_->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
    if (it != siblings.end()) siblings.erase(it); // destroys this
}

void TPlainTreeView::Expand(TTreeNode* node)
{
    if (node) static_cast<TPlainTreeNode*>(node)->expanded_ = true;
}

void TPlainTreeView::Removing(TPlainTreeNode& top, bool withTop)
{
    if (!selected_ || !top.Holds(selected_)) return;
    if (selected_ == &top && !withTop) return;
    // With a node below B selected, deleting B selects B's parent, while clearing B's children
    // selects B. The root stands for no selection.
    TPlainTreeNode* keep = withTop ? top.parent_ : &top;
    selected_ = keep == &root_ ? nullptr : keep;
}
