#pragma once

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>
#include <memory>

class AppImageView;
class MemberInfoUnionObject;
class QLabel;

// What the three membership cards share: the ribbon with the organisation's name, the card text
// fields, the white background, and the height their own layout needs.
class MembershipCardBase : public QWidget
{
    Q_OBJECT
public:
    explicit MembershipCardBase(const QRect& frame, QWidget* parent = nullptr);

    // The card for an organisation kind: 0 a company, 2 a family, any other a school.
    static MembershipCardBase* cardForOrgType(int type, const QRect& frame,
                                              QWidget* parent = nullptr);
    // The card of one membership as a row under a person card or the own profile: made
    // `width` wide, filled, and as high as its row (hidden when the row has no height).
    static MembershipCardBase* cardForRow(const MemberInfoUnionObject& card, int width,
                                          QWidget* parent = nullptr);
    // The reuse identifier of that card in the person card's table.
    static QString identifierForOrgType(int type);
    // The height the card's rows take for this membership, with a bottom margin, so that the
    // table's row holds every row the card draws.
    static int heightForCard(const MemberInfoUnionObject& card);
    // The height of the card's row under a person card or the own profile: the measured content
    // height, raised to what the card draws (a teacher's card of many classes is taller than
    // the measure); 0 for a membership the measure gives no row.
    static int rowHeightForCard(const MemberInfoUnionObject& card);

    // The "tel:" address the card's read-only office phone opens when clicked; empty when the
    // card shows no phone or shows it for editing.
    QString officePhoneLink() const { return m_phoneLink; }

    // Fills the card from the membership.
    virtual void fill(const MemberInfoUnionObject& card) = 0;

    QLineEdit* creatTextFieldTextColor(const QColor& color);
    virtual QLineEdit* creatTextFieldWithRect(const QRect& frame, const QString& text,
                                              const QColor& color);
    // "未填写" for an empty value.
    static QString getStringValue(const QString& value);

    AppImageView* baseView() const { return m_baseView; }
    QLabel* orgNameLabel() const { return m_orgNameLabel; }
    QList<QWidget*> listControls;

    static constexpr int kBottomMargin = 10;
    static QColor titleColor() { return QColor(128, 128, 128); }
    // What a line edit without a frame keeps free of text across its width.
    static constexpr int kFieldTextMargins = 4;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Makes a read-only phone value open its "tel:" address on a click; an editable field, or
    // one without a number, stays a plain field.
    void linkOfficePhone(QLineEdit* field, const QString& phone);

    AppImageView* m_baseView = nullptr;
    QLabel* m_orgNameLabel = nullptr;

private:
    static void fitTitle(QLineEdit* field);

    QPointer<QLineEdit> m_phoneField;
    QImage m_ribbon;
    QString m_phoneLink;
};
