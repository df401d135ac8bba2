// SiteTree: the site tree as the URL database sees it. The window's tree view
// implements TTreeNode over its own items; TPlainTreeNode is the in-memory form
// used where there is no view.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct TNodeInfo;

// One node of a tree view: a caption, three image indexes and a reference to the
// database node it shows (none for the view's own nodes, such as its root).
class TTreeNode {
public:
    static constexpr int kNoImage = -1;

    virtual ~TTreeNode() = default;
    virtual TNodeInfo* Data() const = 0;
    virtual int ChildCount() const = 0;
    virtual TTreeNode* Child(int index) const = 0;
    // A new last child; the returned node lives as long as it stays in the tree.
    virtual TTreeNode* AddChild(const std::string& caption, int image, int selectedImage, int stateImage,
                                TNodeInfo* data) = 0;
    virtual void DeleteChildren() = 0;
    // Takes this node and its subtree out of the tree; the object is gone afterwards.
    // The tree's invisible root is never deleted.
    virtual void Delete() = 0;
};

class TPlainTreeNode final : public TTreeNode {
public:
    TPlainTreeNode() = default;
    TPlainTreeNode(TPlainTreeNode* parent, std::string caption, int image, int selectedImage, int stateImage,
                   TNodeInfo* data);

    TNodeInfo* Data() const override { return data_; }
    int ChildCount() const override { return static_cast<int>(children_.size()); }
    TPlainTreeNode* Child(int index) const override;
    TPlainTreeNode* AddChild(const std::string& caption, int image, int selectedImage, int stateImage,
                             TNodeInfo* data) override;
    void DeleteChildren() override { children_.clear(); }
    void Delete() override;

    TPlainTreeNode* Parent() const { return parent_; }
    const std::string& Caption() const { return caption_; }
    int ImageIndex() const { return image_; }
    int SelectedIndex() const { return selectedImage_; }
    int StateIndex() const { return stateImage_; }

private:
    TPlainTreeNode* parent_ = nullptr;
    std::string caption_;
    int image_ = 0, selectedImage_ = 0, stateImage_ = kNoImage;
    TNodeInfo* data_ = nullptr;
    std::vector<std::unique_ptr<TPlainTreeNode>> children_;
};
