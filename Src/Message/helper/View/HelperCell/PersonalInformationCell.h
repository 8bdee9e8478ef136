#pragma once

#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

class QLabel;

// One title and detail row of the little-helper info page, 40 high.
class PersonalInformationCell : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 40;

    explicit PersonalInformationCell(QWidget* parent = nullptr);

    // The texts under "title" and "detail".
    void showPersonalCellData(const QVariantMap& data);

    QLabel* personalTitleLabel() const { return m_personalTitleLabel; }
    QLabel* personalDetailLabel() const { return m_personalDetailLabel; }
    qint64 rowTag() const { return m_rowTag; }
    void setRowTag(qint64 row) { m_rowTag = row; }

private:
    QLabel* m_personalTitleLabel = nullptr;
    QLabel* m_personalDetailLabel = nullptr;
    qint64 m_rowTag = 0;
};
