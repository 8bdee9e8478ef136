#pragma once

#include <QtCore/QByteArray>
#include <QtGui/QTextFormat>
#include <QtWidgets/QTextEdit>

class QImage;
class QTextCursor;

// The base of the chat's text views. Copying writes the selection as plain text, as the
// program's own format (emoticons as their words, mentions as "@" and the nickname, pictures as
// their image bytes) and as the last picture; pasting reads the own format first, then a
// picture, then rich or plain text. A pasted picture is always decoded and stored anew in the
// account's "ChatImages" folder, and no text view ever loads a resource by a name from outside
// (a file or network address in pasted HTML shows nothing and is dropped).
class AppBaseTextView : public QTextEdit
{
    Q_OBJECT
public:
    // The own pasteboard format: UTF-8 JSON {"runs": [{"text": …} | {"image": base64 PNG}]}.
    static constexpr char kArchiveMimeType[] = "application/x-tessel-chat-text";
    // On a picture character: the full path of its stored file in "ChatImages".
    static constexpr int kPicturePathProperty = QTextFormat::UserProperty + 30;
    // The largest shown size of a picture in the input.
    static constexpr int kPictureMaxWidth = 120;
    static constexpr int kPictureMaxHeight = 90;
    // Pasted pictures larger than this many pixels on a side are refused.
    static constexpr int kPictureMaxSide = 16384;

    explicit AppBaseTextView(QWidget* parent = nullptr);

    struct Range
    {
        int location = 0;
        int length = 0;
    };
    // The selection last written to a pasteboard.
    Range currentRange() const { return m_currentRange; }

    // The own format of a part of the document.
    QByteArray archiveOfRange(int from, int to) const;
    // The plain text of a part, each attachment as U+FFFC.
    QString plainTextOfRange(int from, int to) const;
    // Inserts an own-format item at the cursor; false when it holds nothing readable.
    bool insertArchive(const QByteArray& archive, QTextCursor& cursor);

    // Encodes the picture as JPEG (quality 90) into a new "%@.jpg" of the account's
    // "ChatImages" folder; the file's path, empty on failure.
    static QString storeChatImage(const QImage& image);
    // Stores the picture anew and inserts it at the cursor; false when it cannot be stored.
    bool insertPicture(const QImage& image, QTextCursor& cursor);
    // Inserts a picture already stored in "ChatImages" at the cursor; false when it does not
    // read as a picture.
    bool insertStoredPicture(const QString& path, QTextCursor& cursor);
    // The stored file of a picture character, empty for any other character.
    static QString picturePathOfFormat(const QTextFormat& format);

protected:
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QVariant loadResource(int type, const QUrl& name) override;

    // Writes `data` as copying does: plain text, own format, last picture.
    void writeSelectionToMimeData(QMimeData& data, bool withPicture) const;
    // Inserts rich text from outside, its pictures and external references removed.
    void insertForeignHtml(const QString& html, QTextCursor& cursor);

private:
    QImage pictureOfFormat(const QTextFormat& format) const;

    mutable Range m_currentRange;
};
