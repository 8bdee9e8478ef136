#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtWidgets/QWidget>
#include <memory>

class AppGroup;
class AppImageView;
class AppLabel;
class AppPhoneUser;
class AppUser;
class AttributedString;
class MsgUserUnionObject;

// One row of the global search's results: a person, a group, a phone-book contact, or a "more"
// row. Frames are kept with the origin at the lower left, so the controls stay at their distance
// from the bottom when the row's height changes.
class SearchCell : public QWidget
{
    Q_OBJECT
public:
    explicit SearchCell(const QRect& frame, QWidget* parent = nullptr);

    void showUserData(const std::shared_ptr<AppUser>& user, bool isAdditional);
    void showGroupData(const std::shared_ptr<AppGroup>& group, bool isAdditional);
    void showPhoneUserData(const std::shared_ptr<AppPhoneUser>& phoneUser, bool isAdditional);
    void showMsgData(const std::shared_ptr<MsgUserUnionObject>& object, bool isAdditional);
    void showRNData(const std::shared_ptr<MsgUserUnionObject>& object, bool isAdditional);

    // Rich text for a label: the text escaped, its marked ranges in their colours.
    static QString htmlOf(const AttributedString& text);

    QList<QWidget*> listControls;
    AppImageView* headView = nullptr;
    AppLabel* nameLabel = nullptr;
    AppLabel* msgLabel = nullptr;
    AppLabel* checkMoreLabel = nullptr;
    QString title;
    std::shared_ptr<AppPhoneUser> phoneUser;
    std::shared_ptr<AppPhoneUser> cellUser;
    bool isLookMore = false;
    bool isHeaderTitle = false;

    qint64 tag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void resetRow(bool showMessage);
    void showMore(const QString& text);
    void showMessageRow(const std::shared_ptr<MsgUserUnionObject>& object, bool isAdditional,
                        const QString& moreText, const QString& countFormat);
    // Places `control` at `frame`, given with the origin at the cell's lower left.
    void place(QWidget* control, const QRectF& frame);
    static void setLabelText(AppLabel* label, const std::optional<AttributedString>& marked,
                             const QString& plain);

    QHash<QWidget*, QRectF> m_frames;
    qint64 m_tag = 0;
};
