// The site tree as a Qt item model that implements the site browser's tree interface:
// every node keeps its caption, images and record, and the model tells the view of
// each change, or resets it once when a whole update (a rebuild) is done.
#pragma once

#include "app/SiteTree.h"

#include <QAbstractItemModel>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTreeView;

namespace app::forms {

class TSiteTreeModel;

class TQtTreeNode final : public TTreeNode {
public:
    TQtTreeNode(TSiteTreeModel* model, TQtTreeNode* parent, const std::string& caption, int image, int selectedImage,
                TNodeInfo* data);

    TNodeInfo* Data() const override { return data_; }
    TQtTreeNode* Parent() const override;
    std::string Caption() const override { return caption_; }
    void SetCaption(const std::string& caption) override;
    int ImageIndex() const override { return image_; }
    int SelectedIndex() const override { return selectedImage_; }
    int ChildCount() const override { return static_cast<int>(children_.size()); }
    TQtTreeNode* Child(int index) const override;
    TQtTreeNode* AddChild(const std::string& caption, int image, int selectedImage, int stateImage,
                          TNodeInfo* data) override;
    void DeleteChildren() override;
    void Delete() override;

    const QString& Text() const { return text_; }
    int Row() const { return row_; }
    bool Expanded() const { return expanded_; }

private:
    friend class TSiteTreeModel;
    bool Holds(const TQtTreeNode* node) const;

    TSiteTreeModel* model_;
    TQtTreeNode* parent_;
    std::string caption_;
    QString text_;
    int image_, selectedImage_;
    TNodeInfo* data_;
    int row_ = 0;
    bool expanded_ = false;
    std::vector<std::unique_ptr<TQtTreeNode>> children_;
};

class TSiteTreeModel final : public QAbstractItemModel, public TTreeView {
    Q_OBJECT
public:
    explicit TSiteTreeModel(QObject* parent = nullptr);
    ~TSiteTreeModel() override;

    // The view that shows the model; its selection and expansion follow the model's.
    void Attach(QTreeView* view);
    // Raised when the user selects another node (not when the program does).
    std::function<void(TTreeNode*)> OnChange;

    QModelIndex IndexOf(const TTreeNode* node) const;
    TQtTreeNode* NodeAt(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    TQtTreeNode& Items() override { return root_; }
    TTreeNode* Selected() const override { return selected_; }
    void Select(TTreeNode* node) override;
    void Expand(TTreeNode* node) override;
    void BeginUpdate() override;
    void EndUpdate() override;

private:
    friend class TQtTreeNode;
    // True while changes go without signals: a reset runs (one starts when an update
    // holds the tree).
    bool Quiet();
    void Removing(TQtTreeNode& top, bool withTop);
    // The model's selection and expanded nodes onto the view.
    void ApplyView();
    void CurrentChanged(const QModelIndex& current);
    void IconChanged(const TTreeNode* node);

    TQtTreeNode root_;
    QTreeView* view_ = nullptr;
    TQtTreeNode* selected_ = nullptr;
    int updates_ = 0;
    bool resetting_ = false;
    bool applying_ = false;
};

} // namespace app::forms
