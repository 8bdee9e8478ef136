#pragma once

#include "ChatBaseCell.h"

#include <QtCore/QList>
#include <QtCore/QSizeF>
#include <QtCore/QStringList>

class ImageDownloader;
class MessageTextView;
class NBMessageMixMsg;
class QTextDocument;

// The ordinary chat message: its text sections with emoticons and links, its pictures and its
// mentions as one read-only rich text inside the bubble.
class ChatMixCell : public ChatBaseCell
{
    Q_OBJECT
public:
    // The text's width limit for the user's own messages and for others'.
    static constexpr double kOwnWidthLimit = 449.5;
    static constexpr double kOthersWidthLimit = 450.75;
    // Room on either side of the text inside the bubble's inner area.
    static constexpr double kTextPadding = 2.5;

    ChatMixCell(const QRect& frame, const QString& identifier, QWidget* parent = nullptr);

    // A pooled cell (its display text dropped) or a new one.
    static ChatMixCell* cellWithFrame(const QRect& frame, TableView* tableView,
                                      const QString& identifier, QObject* owner);

    void configWithModel(const AppMessagePtr& message) override;
    // The display text of the message, the cell's own while it shows that message.
    QTextDocument* getAttributedWithModel(const AppMessagePtr& message);
    // Opens the full-size copy of the n-th picture of the message shown.
    void mixCellClickImageIndex(qsizetype index);

    static QSizeF sizeWithContentText(const AppMessagePtr& message);
    static QSizeF sizeForMixAttributedTxt(const AppMessagePtr& message);
    static QSizeF sizeForPhoto(const QString& address, const NBMessageMixMsg* message = nullptr);
    static QSizeF convertImageSize(double width, double height);
    // The font the text is measured and shown in.
    static QFont textFont();

    MessageTextView* mixTextView() const { return m_mixTextView; }
    QWidget* mixBackView() const { return m_mixBackView; }
    std::shared_ptr<NBMessageMixMsg> mixMsg() const { return m_mixMsg; }
    QTextDocument* mixAttributed() const { return m_mixAttributed; }
    // The pictures are fetched through this one instead of the application's (not owned).
    void setDownloader(ImageDownloader* downloader) { m_downloader = downloader; }

    // The character ranges of the pictures, in order.
    QList<std::pair<int, int>> imageRanges() const { return m_imageRanges; }

protected:
    void layoutContent() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Built
    {
        QList<std::pair<int, int>> imageRanges;
        QStringList imageSections;
    };
    // Fills `document` with the message's display text; `cell` loads the pictures and hears
    // of those that arrive. Without one (measuring) nothing is loaded.
    static Built buildDisplayText(NBMessageMixMsg& message, QTextDocument* document,
                                  ChatMixCell* cell);
    static QSizeF measure(const NBMessageMixMsg& message, QTextDocument* document, bool own,
                          const QStringList& pictures);
    void handleClick(const QPoint& viewportPoint);

    MessageTextView* m_mixTextView = nullptr;
    QWidget* m_mixBackView = nullptr;
    std::shared_ptr<NBMessageMixMsg> m_mixMsg;
    QTextDocument* m_mixAttributed = nullptr;
    QTextDocument* m_blankDocument = nullptr;
    const AppMessage* m_builtFor = nullptr;
    QList<std::pair<int, int>> m_imageRanges;
    QStringList m_imageSections;
    QPoint m_pressPoint;
    ImageDownloader* m_downloader = nullptr;
};
