#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>
#include <memory>

class HMEmotion;

// One cell of an `IconShelf`: a picture, drawn centred and shrunk to fit, and a selection frame.
class IconShelfCell : public QWidget
{
    Q_OBJECT
public:
    explicit IconShelfCell(const QString& reuseIdentifier, QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    // The picture's bundle name (its text "name"), for the animated preview.
    QString imageName() const;
    QColor selectionColor() const { return m_selectionColor; }
    void setSelectionColor(const QColor& color);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovering() const { return m_hovering; }
    void setHovering(bool hovering);
    bool drawSelection() const { return m_drawSelection; }
    void setDrawSelection(bool draw);
    qint64 index() const { return m_index; }
    void setIndex(qint64 index) { m_index = index; }
    QString cellIdentifier() const { return m_identifier; }

    void prepareForReuse();

    std::shared_ptr<HMEmotion> emotion;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QColor m_selectionColor = Qt::gray;
    bool m_selected = false;
    bool m_hovering = false;
    bool m_drawSelection = true;
    qint64 m_index = -1;
    QString m_identifier;
};
