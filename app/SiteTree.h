// SiteTree: the site tree as the URL database and the site browser see it. The
// window's tree view implements TTreeView and TTreeNode over its own items;
// TPlainTreeView and TPlainTreeNode are the in-memory forms used where there is no view.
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
    // The node above; none for a top-level node (and for the tree's invisible root).
    virtual TTreeNode* Parent() const = 0;
    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual int ImageIndex() const = 0;
    virtual int SelectedIndex() const = 0;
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

// A whole tree view: its invisible root (whose children are the top-level nodes),
// the selection and the expanded state.
class TTreeView {
public:
    virtual ~TTreeView() = default;
    virtual TTreeNode& Items() = 0;
    // The selected node, none when there is none. Deleting it moves the selection to
    // its parent (none for a top-level node).
    virtual TTreeNode* Selected() const = 0;
    // Selects a node (none: no selection) without raising the view's change event;
    // the caller runs what a change does.
    virtual void Select(TTreeNode* node) = 0;
    // Shows the node's children.
    virtual void Expand(TTreeNode* node) = 0;
    // Holds repaints and the view's change events back while the tree is rebuilt; nests.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
};

class TPlainTreeView;

class TPlainTreeNode final : public TTreeNode {
public:
    TPlainTreeNode() = default;
    TPlainTreeNode(TPlainTreeNode* parent, std::string caption, int image, int selectedImage, int stateImage,
                   TNodeInfo* data);

    TNodeInfo* Data() const override { return data_; }
    TPlainTreeNode* Parent() const override;
    std::string Caption() const override { return caption_; }
    void SetCaption(const std::string& caption) override { caption_ = caption; }
    int ImageIndex() const override { return image_; }
    int SelectedIndex() const override { return selectedImage_; }
    int ChildCount() const override { return static_cast<int>(children_.size()); }
    TPlainTreeNode* Child(int index) const override;
    TPlainTreeNode* AddChild(const std::string& caption, int image, int selectedImage, int stateImage,
                             TNodeInfo* data) override;
    void DeleteChildren() override;
    void Delete() override;

    int StateIndex() const { return stateImage_; }
    bool Expanded() const { return expanded_; }

private:
    friend class TPlainTreeView;
    // True when node is this one or below it.
    bool Holds(const TTreeNode* node) const;
    TPlainTreeView* View() const;

    TPlainTreeNode* parent_ = nullptr;
    TPlainTreeView* view_ = nullptr; // set on the view's root only
    std::string caption_;
    int image_ = 0, selectedImage_ = 0, stateImage_ = kNoImage;
    TNodeInfo* data_ = nullptr;
    bool expanded_ = false;
    std::vector<std::unique_ptr<TPlainTreeNode>> children_;
};

class TPlainTreeView final : public TTreeView {
public:
    TPlainTreeView() { root_.view_ = this; }
    TPlainTreeView(const TPlainTreeView&) = delete;
    TPlainTreeView& operator=(const TPlainTreeView&) = delete;

    TPlainTreeNode& Items() override { return root_; }
    TTreeNode* Selected() const override { return selected_; }
    void Select(TTreeNode* node) override { selected_ = node; }
    void Expand(TTreeNode* node) override;
    void BeginUpdate() override { ++updates_; }
    void EndUpdate() override { --updates_; }
    int UpdateDepth() const { return updates_; }

private:
    friend class TPlainTreeNode;
    // A subtree is about to go: a selection inside it moves to the subtree's parent.
    void Removing(TPlainTreeNode& top, bool withTop);

    TPlainTreeNode root_;
    TTreeNode* selected_ = nullptr;
    int updates_ = 0;
};
