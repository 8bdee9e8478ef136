/*
 * Moves the editor's content to and from the clipboard. Copying writes plain text plus a JSON
 * archive of text and picture runs, and a full copy adds the last selected picture. Pasting takes
 * the first kind on offer, in the order archive, picture, HTML, plain text. Pasted and archived
 * pictures share one path: saved as a JPEG file, read back, registered as a document resource and
 * inserted with the file's path in the format. The resource name in that format is how a later
 * copy finds the pixels again.
 */
#include "AppBaseTextView.h"

#include "AtTextAttachment.h"

#include "Base/Tools/AppCenter.h"
#include "Message/Main/View/HMEmotionAttachment.h"
#include "Message/Main/View/ReAttribute.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMimeData>
#include <QtCore/QSaveFile>
#include <QtCore/QUrl>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>

namespace {

const QString kPastedChatImages = QStringLiteral("ChatImages");
const QString kRuns = QStringLiteral("runs");
const QString kText = QStringLiteral("text");
const QString kImage = QStringLiteral("image");

// A picture from outside: decoded only when its declared size is sane.
QImage decodePicture(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // QImageReader takes the size from the header, so a picture too large on either side is
    // refused before its pixels are decoded. If the format cannot tell its size, the read goes
    // ahead.
    if (size.isValid() && (size.width() > AppBaseTextView::kPictureMaxSide ||
                           size.height() > AppBaseTextView::kPictureMaxSide))
        return QImage();
    return reader.read();
}

bool isPictureFormat(const QTextCharFormat& format)
{
    // Emoticons are image formats too; the word they carry tells them apart from pictures.
    return format.isImageFormat() && HMEmotionAttachment::chsOfFormat(format).isEmpty();
}

QString pictureImageName(const QImage& image)
{
    // The cache key identifies the image's contents in memory, so separately loaded pictures get
    // different names and do not replace each other's resource.
    return QStringLiteral("tessel-picture:%1").arg(image.cacheKey());
}

} // namespace

AppBaseTextView::AppBaseTextView(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
}

// Qt reports a paragraph break in a selection as U+2029 and a soft line break as U+2028; both
// become newlines here. Both positions must lie within the document.
QString AppBaseTextView::plainTextOfRange(int from, int to) const
{
    QTextCursor cursor(document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

QImage AppBaseTextView::pictureOfFormat(const QTextFormat& format) const
{
    const QString name = format.toImageFormat().name();
    if (name.isEmpty())
        return QImage();
    // A name that was never registered falls through to loadResource, whose empty byte array
    // matches neither type below, so the result is a null image.
    const QVariant resource = document()->resource(QTextDocument::ImageResource, QUrl(name));
    if (resource.canConvert<QImage>() && resource.typeId() == QMetaType::QImage)
        return resource.value<QImage>();
    if (resource.typeId() == QMetaType::QPixmap)
        return resource.value<QPixmap>().toImage();
    return QImage();
}

QString AppBaseTextView::picturePathOfFormat(const QTextFormat& format)
{
    return format.isImageFormat() ? format.stringProperty(kPicturePathProperty) : QString();
}

// Walks the blocks and collects text until a picture interrupts it, so "hi", a picture and "there"
// give three runs in that order. Emoticons and At attachments are archived as their words within
// the text.
QByteArray AppBaseTextView::archiveOfRange(int from, int to) const
{
    QJsonArray runs;
    QString text;
    auto flushText = [&] {
        if (!text.isEmpty())
            runs.append(QJsonObject{{kText, text}});
        text.clear();
    };
    // A block that starts inside the range or right at its end stands for the line break just
    // before it, which the range holds.
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        // In "ab", break, "cd", the second block starts at 3. The range 1 to 3 gives "b" from the
        // first block and the newline here, while the fragment "cd" is skipped because its start
        // and end are both 3.
        if (block.position() > from)
            text += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = std::max(from, fragment.position());
            const int end = std::min(to, fragment.position() + fragment.length());
            if (start >= end)
                continue;
            const QTextCharFormat format = fragment.charFormat();
            // Neighbouring objects with equal formats form a single fragment, one character each,
            // so the word or picture is repeated for each character in the range.
            const int count = end - start;
            if (const QString chs = HMEmotionAttachment::chsOfFormat(format); !chs.isEmpty()) {
                for (int i = 0; i < count; ++i)
                    text += chs;
            } else if (AtTextAttachment::isAtFormat(format)) {
                for (int i = 0; i < count; ++i)
                    text += AtTextAttachment::textOfFormat(format);
            } else if (format.isImageFormat()) {
                const QImage picture = pictureOfFormat(format);
                if (picture.isNull())
                    continue;
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                picture.save(&buffer, "PNG");
                // The text gathered so far has to be written before the picture, or the order of
                // the runs would change.
                flushText();
                for (int i = 0; i < count; ++i)
                    runs.append(QJsonObject{{kImage, QString::fromLatin1(png.toBase64())}});
            } else if (format.objectType() != QTextFormat::NoObject) {
                continue;
            } else {
                text += fragment.text().mid(start - fragment.position(), count);
            }
        }
    }
    flushText();
    return QJsonDocument(QJsonObject{{kRuns, runs}}).toJson(QJsonDocument::Compact);
}

// Returns whether something was inserted; broken JSON, no runs, or pictures that cannot be decoded
// or stored give false. The cursor must belong to this view's document, because pictures are
// registered there.
bool AppBaseTextView::insertArchive(const QByteArray& archive, QTextCursor& cursor)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(archive, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return false;
    bool inserted = false;
    const QJsonArray runs = json.object().value(kRuns).toArray();
    // The edit block makes the whole paste a single undo step.
    cursor.beginEditBlock();
    for (const QJsonValue& value : runs) {
        const QJsonObject run = value.toObject();
        if (run.contains(kText)) {
            const QString text = run.value(kText).toString();
            if (text.isEmpty())
                continue;
            // Emoticon words become pictures again and links are marked.
            ReAttribute().appendAttributedText(cursor, text, QTextCharFormat());
            inserted = true;
        } else if (run.contains(kImage)) {
            const QImage picture =
                decodePicture(QByteArray::fromBase64(run.value(kImage).toString().toLatin1()));
            if (!picture.isNull() && insertPicture(picture, cursor))
                inserted = true;
        }
    }
    cursor.endEditBlock();
    return inserted;
}

// Returns the path of the new file, or an empty string on failure. A file already at the path is
// not overwritten.
QString AppBaseTextView::storeChatImage(const QImage& image)
{
    if (image.isNull())
        return QString();
    const QString path = AppCenter::sharedInstance().fileLocalPath(
        AppCenter::sharedInstance().getRequestID() + QStringLiteral(".jpg"), kPastedChatImages);
    if (path.isEmpty() || QFileInfo::exists(path))
        return QString();
    Paths::makePrivateFolder(QFileInfo(path).absolutePath());
    // JPEG has no transparency: transparent parts become white, not black.
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is handed to the writer.
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves no partial picture at the path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !Paths::keepPrivate(file))
        return QString();
    QImageWriter writer(&file, "jpg");
    writer.setQuality(90);
    if (!writer.write(opaque) || !file.commit()) {
        TLOG_ERROR(QStringLiteral("chat picture not stored: ") + writer.errorString());
        return QString();
    }
    return path;
}

bool AppBaseTextView::insertPicture(const QImage& image, QTextCursor& cursor)
{
    const QString path = storeChatImage(image);
    return !path.isEmpty() && insertStoredPicture(path, cursor);
}

bool AppBaseTextView::insertStoredPicture(const QString& path, QTextCursor& cursor)
{
    // What is shown is read back from the stored file: the same picture that will be sent.
    const QImage stored(path);
    if (stored.isNull())
        return false;
    const QString name = pictureImageName(stored);
    // Registered before the insertion, so the name already resolves when the document lays out the
    // image.
    document()->addResource(QTextDocument::ImageResource, QUrl(name), stored);
    // Only the displayed size shrinks, keeping the proportions; the resource keeps all its pixels.
    // A picture within both limits is shown at its own size.
    QSizeF shown = stored.size();
    if (shown.width() > kPictureMaxWidth || shown.height() > kPictureMaxHeight)
        shown.scale(kPictureMaxWidth, kPictureMaxHeight, Qt::KeepAspectRatio);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(shown.width());
    format.setHeight(shown.height());
    // Lets picturePathOfFormat get from the image in the text back to its file.
    format.setProperty(kPicturePathProperty, path);
    cursor.insertImage(format);
    return true;
}

void AppBaseTextView::writeSelectionToMimeData(QMimeData& data, bool withPicture) const
{
    const QTextCursor selection = textCursor();
    const int from = selection.selectionStart();
    const int to = selection.selectionEnd();
    // Remembered as start and length, even though the method is const.
    m_currentRange = {from, to - from};
    data.setText(plainTextOfRange(from, to));
    data.setData(QString::fromLatin1(kArchiveMimeType), archiveOfRange(from, to));
    if (!withPicture)
        return;
    QImage last;
    // Here a block starting right at the end is excluded, unlike in archiveOfRange, because it
    // holds no selected character.
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() + fragment.length() <= from || fragment.position() >= to)
                continue;
            if (isPictureFormat(fragment.charFormat())) {
                const QImage picture = pictureOfFormat(fragment.charFormat());
                if (!picture.isNull())
                    last = picture;
            }
        }
    }
    // Mime data has room for one image, so the last picture in the selection wins; the archive
    // holds them all.
    if (!last.isNull())
        data.setImageData(last);
}

// QTextEdit calls this for copying and dragging, and the caller takes ownership of the result.
QMimeData* AppBaseTextView::createMimeDataFromSelection() const
{
    auto* data = new QMimeData;
    writeSelectionToMimeData(*data, true);
    return data;
}

bool AppBaseTextView::canInsertFromMimeData(const QMimeData*) const
{
    // Accepts everything and leaves the choice to insertFromMimeData, where an unknown kind
    // inserts nothing.
    return true;
}

void AppBaseTextView::insertForeignHtml(const QString& html, QTextCursor& cursor)
{
    QTextDocument foreign;
    // Style sheets and pictures named by the fragment are never fetched.
    foreign.setResourceProvider([](const QUrl&) { return QVariant(QByteArray()); });
    foreign.setDefaultFont(document()->defaultFont());
    foreign.setHtml(html);
    // Positions are collected first, because removing text while walking the fragments would
    // invalidate the iterators.
    QList<std::pair<int, int>> objects;
    for (QTextBlock block = foreign.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat() || format.objectType() != QTextFormat::NoObject)
                objects.append({fragment.position(), fragment.length()});
        }
    }
    QTextCursor remover(&foreign);
    // Removing from back to front keeps the remaining positions right. With objects at 2 and 5,
    // removing 2 first would shift the other to 4.
    for (auto it = objects.crbegin(); it != objects.crend(); ++it) {
        remover.setPosition(it->first);
        remover.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
        remover.removeSelectedText();
    }
    if (foreign.isEmpty())
        return;
    cursor.insertFragment(QTextDocumentFragment(&foreign));
}

void AppBaseTextView::insertFromMimeData(const QMimeData* source)
{
    if (!source)
        return;
    QTextCursor cursor = textCursor();
    const QString archiveType = QString::fromLatin1(kArchiveMimeType);
    // The first kind offered decides, and its failure does not lead on to the next one. The
    // archive comes first because it keeps emoticons and pictures in their places in the text.
    if (source->hasFormat(archiveType)) {
        insertArchive(source->data(archiveType), cursor);
    } else if (source->hasImage() ||
               !source->formats().filter(QStringLiteral("image/")).isEmpty()) {
        QImage picture = qvariant_cast<QImage>(source->imageData());
        // No ready image was supplied, so each encoded image format is tried until one decodes.
        if (picture.isNull()) {
            for (const QString& type : source->formats()) {
                if (type.startsWith(QLatin1String("image/"))) {
                    picture = decodePicture(source->data(type));
                    if (!picture.isNull())
                        break;
                }
            }
        }
        // An image supplied ready-made has not passed through decodePicture, so the limit is
        // applied again here. A null image has size 0 and passes unchanged.
        if (picture.width() > kPictureMaxSide || picture.height() > kPictureMaxSide)
            picture = QImage();
        if (!picture.isNull())
            insertPicture(picture, cursor);
    } else if (source->hasHtml()) {
        insertForeignHtml(source->html(), cursor);
    } else if (source->hasText()) {
        // The empty format keeps the pasted text from taking on the formatting at the cursor.
        cursor.insertText(source->text(), QTextCharFormat());
    }
    // textCursor() returned a copy, so the view's own cursor moves only when it is set back.
    setTextCursor(cursor);
    ensureCursorVisible();
}

QVariant AppBaseTextView::loadResource(int, const QUrl&)
{
    // Every picture a text view shows was added to its document by the program; anything
    // else (a file or network address from pasted rich text) stays empty. An empty value rather
    // than none, so that the document does not go and read the file itself.
    return QVariant(QByteArray());
}
