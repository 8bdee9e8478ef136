#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class AppImageView;
class MemberInfoUnionObject;
class QLabel;
class QLineEdit;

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
    // The reuse identifier of that card in the person card's table.
    static QString identifierForOrgType(int type);
    // The height the card's rows take for this membership, with a bottom margin, so that the
    // table's row holds every row the card draws.
    static int heightForCard(const MemberInfoUnionObject& card);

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

protected:
    void paintEvent(QPaintEvent* event) override;

    AppImageView* m_baseView = nullptr;
    QLabel* m_orgNameLabel = nullptr;
};
