#pragma once

#include "Base/Views/TileGridItem.h"

#include <memory>

class AppUser;
class QLabel;

// The member grids' tile: the grid cell with the member's role badge in the corner where the
// delete and pick marks sit.
class MemberGridViewItem : public TileGridItem
{
    Q_OBJECT
public:
    using TileGridItem::TileGridItem;

    // Made on first use at (60, -2), 20 x 20.
    QLabel* customGroupImage();
    bool hasBadge() const;

    // Shows `member`; `picked` sets the pick mark's image, whose visibility the modes decide.
    void showData(const std::shared_ptr<AppUser>& member, bool picked);
    void setPickImage(bool picked);
    bool pickImageOn() const { return m_picked; }
    // The badge image shown, "" for none.
    QString badgeName() const { return m_badgeName; }

    // The request tag an avatar download for this member carries: distinct per member, so a
    // late picture for a reused tile's former member is dropped.
    static qint64 avatarTag(const AppUser& member);

private:
    QLabel* m_customGroupImage = nullptr;
    QString m_badgeName;
    bool m_picked = false;
};
