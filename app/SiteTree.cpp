// SiteTree: the in-memory tree node.
#include "app/SiteTree.h"

#include <algorithm>

TPlainTreeNode::TPlainTreeNode(TPlainTreeNode* parent, std::string caption, int image, int selectedImage,
                               int stateImage, TNodeInfo* data)
    : parent_(parent), caption_(std::move(caption)), image_(image), selectedImage_(selectedImage),
      stateImage_(stateImage), data_(data)
{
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

void TPlainTreeNode::Delete()
{
    if (!parent_) return;
    auto& siblings = parent_->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
    if (it != siblings.end()) siblings.erase(it); // destroys this
}
