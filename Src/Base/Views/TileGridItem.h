#pragma once

#include "Base/Views/TileGridItemLayout.h"
#include "Platform/Widgets/TileGridItemBase.h"

#include <QtCore/QPointer>
#include <memory>

class AppButton;
class AppImageView;
class QLabel;
class TileGridItem;

// Where the three clicks of a member cell go; each carries the cell's grid index.
class UserDelegate
{
public:
    virtual ~UserDelegate() = default;
    virtual void clickUserHead(qint64) {}
    virtual void deleteUser(qint64) {}
    virtual void seleteUser(qint64, TileGridItem*) {}
};

// The group-member cell of the member grids: the avatar, the name under it, and a delete mark
// and a pick mark sharing the top right corner. It draws nothing itself; the member flags are
// storage for the page that fills it.
class TileGridItem : public TileGridItemBase
{
    Q_OBJECT
public:
    explicit TileGridItem(QWidget* parent = nullptr);
    TileGridItem(std::shared_ptr<TileGridItemLayout> layout, const QString& reuseIdentifier,
                 QWidget* parent = nullptr);

    AppImageView* itemImage() const { return m_itemImage; }
    QLabel* nameLabel() const { return m_nameLabel; }
    AppButton* deleteButton() const { return m_deleteButton; }
    AppButton* seleteButton() const { return m_seleteButton; }
    // Elided to the label's one line.
    void setName(const QString& name);
    QString name() const { return m_name; }

    void setDelegate(UserDelegate* delegate) { m_delegate = delegate; }
    UserDelegate* delegate() const { return m_delegate; }

    bool isOnline = false;
    bool isOwner = false;
    bool isAdmin = false;
    bool isTransferTag = false;
    bool isSeletedState = false;
    qint64 clickTag = 0;
    QString statusText;

    std::shared_ptr<TileGridItemLayout> defaultLayout() const { return m_defaultLayout; }
    void setDefaultLayout(std::shared_ptr<TileGridItemLayout> layout);
    std::shared_ptr<TileGridItemLayout> hoverLayout() const { return m_hoverLayout; }
    void setHoverLayout(std::shared_ptr<TileGridItemLayout> layout) { m_hoverLayout = layout; }
    std::shared_ptr<TileGridItemLayout> selectionLayout() const { return m_selectionLayout; }
    void setSelectionLayout(std::shared_ptr<TileGridItemLayout> layout)
    {
        m_selectionLayout = layout;
    }
    std::shared_ptr<TileGridItemLayout> currentLayout() const { return m_currentLayout; }
    bool useLayout() const { return m_useLayout; }

    void setSelected(bool selected) override;
    // A member cell never shows hover.
    void setHovered(bool) override {}
    void clearHovering() { setHovered(false); }
    void clearSelection() { setSelected(false); }

    // The avatar, the delete mark and the pick mark were clicked.
    void clickUserHead();
    void deleteAction();
    void selectionAction();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void creatBaseView();

    AppImageView* m_itemImage = nullptr;
    QLabel* m_nameLabel = nullptr;
    AppButton* m_deleteButton = nullptr;
    AppButton* m_seleteButton = nullptr;
    QString m_name;
    UserDelegate* m_delegate = nullptr;
    std::shared_ptr<TileGridItemLayout> m_defaultLayout;
    std::shared_ptr<TileGridItemLayout> m_hoverLayout;
    std::shared_ptr<TileGridItemLayout> m_selectionLayout;
    std::shared_ptr<TileGridItemLayout> m_currentLayout;
    bool m_useLayout = true;
};
