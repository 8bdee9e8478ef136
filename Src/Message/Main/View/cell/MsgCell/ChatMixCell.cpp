/*
 * Shows a message of mixed text, pictures and mentions as one rich-text document in a bubble.
 * buildDisplayText turns the sections into a document both for measuring, without a cell, and for
 * display, with the cell that loads the pictures. configWithModel takes the bubble's width from
 * the measured size, so measuring and layout must agree on font and margins. The picture ranges
 * noted while building later let a click be traced back to its picture; other clicks go to links
 * or e-mail addresses.
 */
#include "ChatMixCell.h"

#include "BubbleImageView.h"
#include "BubbleSize.h"

#include "Base/Views/AppView.h"
#include "Base/Views/DesktopOpener.h"
#include "Message/Main/View/BundleImageCache.h"

#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/TextMeasure.h"
#include "Base/Views/MessageTextView.h"
#include "Message/Main/Model/NBImageCacheManager.h"
#include "Message/Main/View/CellImageAttachment.h"
#include "Message/Main/View/MessageLinkOpener.h"
#include "Message/Main/View/ReAttribute.h"

#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QImageReader>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

namespace {

// Covers "https" as well, as it has the same start. The comparison is case-sensitive.
bool isWeb(const QString& address)
{
    return address.startsWith(QLatin1String("http"));
}

// The leading number of a text, as a float reader takes it; 0 when there is none.
double leadingNumber(const QString& text)
{
    // Stops at the first other character, so "400&a" gives 400 and "12.5px" gives 12.5; with no
    // digits, the empty text converts to 0.
    qsizetype end = 0;
    while (end < text.size() && (text[end].isDigit() || text[end] == QLatin1Char('.')))
        ++end;
    return text.left(end).toDouble();
}

// The local file of a picture section: the one this user uploaded it from, else the copy the
// message allows (a download of the address, or a picture this user sent from this machine).
QString localPicture(const NBMessageMixMsg& message, const QString& address)
{
    const QString uploaded = NBImageCacheManager::shareInstance().getPathWithURL(address);
    return uploaded.isEmpty() ? message.imagePathForSection(address) : uploaded;
}

// Walks the fragments because a text cursor's charFormat() describes the character before its
// position, which would be wrong on the first letter of a link. A position outside every fragment
// gets an empty format, on which a click does nothing.
QTextCharFormat formatAt(QTextDocument* document, int position)
{
    const QTextBlock block = document->findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.contains(position))
            return fragment.charFormat();
    }
    return QTextCharFormat();
}

} // namespace

ChatMixCell::ChatMixCell(const QRect& frame, const QString& identifier, QWidget* parent)
    : ChatBaseCell(frame, identifier, parent)
{
    setBubblePicture(QStringLiteral("右边文本消息"), QStringLiteral("左边文本消息"));
    m_mixBackView = new QWidget(msgView());
    m_mixTextView = new MessageTextView(m_mixBackView);
    m_mixTextView->setUpReadOnly();
    // Shown until the first message. The view deletes only the document it made itself, never one
    // it was given, so the cell owns every document it hands over.
    m_blankDocument = new QTextDocument(this);
    m_mixTextView->setDocument(m_blankDocument);
    m_mixTextView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // A text view receives its mouse events on the viewport, so a filter on the view itself would
    // not see the clicks.
    m_mixTextView->viewport()->installEventFilter(this);
    m_mixTextView->viewport()->setMouseTracking(true);
}

ChatMixCell* ChatMixCell::cellWithFrame(const QRect& frame, TableView* tableView,
                                        const QString& identifier, QObject* owner)
{
    if (ChatMixCell* cell = reusedCell<ChatMixCell>(tableView, identifier, owner)) {
        // Its next configure builds the text anew; the old one stays shown until the new one
        // replaces it, so the view switches documents once.
        cell->m_builtFor = nullptr;
        return cell;
    }
    return new ChatMixCell(frame, identifier);
}

// Used for measuring and for display alike; a different font in either would make the text wrap
// differently from its measured size.
QFont ChatMixCell::textFont()
{
    return TextMeasure::systemFont(12);
}

// Appends the sections in their order and returns two parallel lists: where each picture stands
// and which address it has. A null cell means measuring: the pictures take up their space, but
// nothing is loaded.
ChatMixCell::Built ChatMixCell::buildDisplayText(NBMessageMixMsg& message, QTextDocument* document,
                                                 ChatMixCell* cell)
{
    Built built;
    // Without the default margin the document's size is that of the text alone; measure adds the
    // room around it.
    document->setDocumentMargin(0);
    document->setDefaultFont(textFont());
    QTextCursor cursor(document);
    QTextCharFormat textFormat;
    textFormat.setFont(textFont());
    const QList<NBMixMsgItemPtr> sections = message.msgContentArray();
    const qint64 seconds = message.msgDate.isValid() ? message.msgDate.toSecsSinceEpoch() : 0;
    const QPointer<ChatMixCell> owner(cell);
    for (const NBMixMsgItemPtr& section : sections) {
        switch (section->type) {
        case NBMixMsgItem::Text:
            ReAttribute().appendAttributedText(cursor, section->content, textFormat);
            break;
        case NBMixMsgItem::Image: {
            const QString& address = section->content;
            auto* attachment = new CellImageAttachment(document);
            // The size comes from the address or the local file's header, so the text has its
            // final layout before the picture is loaded.
            attachment->setImageSize(sizeForPhoto(address, &message));
            attachment->setTag(seconds);
            // Loading may end after the cell is gone, hence the QPointer. The row is read only
            // then, as the cell may have moved to another one.
            attachment->setBlock([owner](bool ok) {
                if (ok && owner && owner->delegate())
                    owner->delegate()->updateCurrentCell(owner->cellTag());
            });
            // Our own copy, or a picture of a received message by its address only: a local
            // path a peer named is never read.
            const QString local = localPicture(message, address);
            const bool haveLocal = !local.isEmpty() && QFile::exists(local);
            const int start = cursor.position();
            cursor.insertImage(attachment->imageFormat());
            if (cell) {
                attachment->setDownloader(cell->m_downloader);
                attachment->loadCellImage(haveLocal ? local
                                                    : (isWeb(address) ? address : QString()),
                                          BundleImageCache::image(QStringLiteral("加载中")),
                                          attachment->imageSize(), seconds);
                if (!haveLocal && !isWeb(address))
                    attachment->setCellImage(
                        BundleImageCache::image(QStringLiteral("加载失败图片")));
            }
            // Noted before the line break is added, so the break is not part of the clickable
            // range. A picture inserted at position 5 gives {5, 1}.
            built.imageRanges.append({start, cursor.position() - start});
            built.imageSections.append(address);
            // A picture standing alone gets no break, which would add an empty line to the
            // measured height.
            if (sections.size() > 1)
                cursor.insertText(QStringLiteral("\n"), textFormat);
            break;
        }
        case NBMixMsgItem::Mention: {
            const QString name = section->alertUserName();
            if (AppCenter::convertNull(name))
                break;
            // A copy, so the sections that follow keep the normal colour.
            QTextCharFormat blue = textFormat;
            blue.setForeground(QColor(Qt::blue));
            cursor.insertText(QStringLiteral("@") + name + QStringLiteral(" "), blue);
            break;
        }
        default:
            break;
        }
    }
    return built;
}

// Builds the new document before the old one goes, and moves the view over before deleting, since
// the view must not be left with a deleted document. A message of another class gets an empty
// document.
QTextDocument* ChatMixCell::getAttributedWithModel(const AppMessagePtr& message)
{
    // Kept while the cell shows the same message; another message gets its own text.
    if (m_mixAttributed && m_builtFor == message.get())
        return m_mixAttributed;
    QTextDocument* previous = m_mixAttributed;
    m_mixAttributed = nullptr;
    m_imageRanges.clear();
    m_imageSections.clear();
    m_builtFor = message.get();
    auto mix = std::dynamic_pointer_cast<NBMessageMixMsg>(message);
    m_mixAttributed = new QTextDocument(this);
    if (mix) {
        const Built built = buildDisplayText(*mix, m_mixAttributed, this);
        m_imageRanges = built.imageRanges;
        m_imageSections = built.imageSections;
    }
    if (previous) {
        if (m_mixTextView->document() == previous)
            m_mixTextView->setDocument(m_mixAttributed);
        delete previous;
    }
    return m_mixAttributed;
}

QSizeF ChatMixCell::measure(const NBMessageMixMsg& message, QTextDocument* document, bool own,
                            const QStringList& pictures)
{
    const double limit = own ? kOwnWidthLimit : kOthersWidthLimit;
    // The wrap width must be set first, because both idealWidth() and size() depend on it.
    document->setTextWidth(limit);
    const bool empty = document->isEmpty();
    // An empty document still reports the height of one line, so it is counted as zero here.
    const double w = empty ? 0 : document->idealWidth();
    const double h = empty ? 0 : document->size().height();
    double wide = 0;
    double height = 0;
    QStringList shown;
    // Null addresses are dropped, so a message that has only those is measured as plain text.
    for (const QString& picture : pictures) {
        if (!AppCenter::convertNull(picture))
            shown.append(picture);
    }
    if (!shown.isEmpty()) {
        height = (w <= limit && h > 0) ? h + 5 : h;
        double widest = w;
        for (const QString& picture : shown)
            widest = std::max(widest, sizeForPhoto(picture, &message).width());
        wide = widest + 17.5;
    } else {
        wide = w + 22.5;
        height = h + 5;
        // Text that fills the width and is more than 70 high with its 5 of room gets 15 more.
        if (wide >= limit && h + 5 > 70)
            height += 15;
    }
    // Anything over the limit gets the same width, limit plus 15. Very narrow content is widened a
    // little: 27.5 becomes 32.5.
    double width = wide > limit ? limit + 15 : wide;
    if (width < 30)
        width += 5;
    return {width, height};
}

// Lays the message out in a temporary document that goes away on return. The result lacks the
// bubble's side margins, which sizeWithContentText adds.
QSizeF ChatMixCell::sizeForMixAttributedTxt(const AppMessagePtr& message)
{
    auto mix = std::dynamic_pointer_cast<NBMessageMixMsg>(message);
    if (!mix)
        return {0, 0};
    QTextDocument document;
    const Built built = buildDisplayText(*mix, &document, nullptr);
    return measure(*mix, &document, isOwnMessage(*mix), built.imageSections);
}

// The side margin added here, 7.5 or 6.25, is taken off again in configWithModel, so both places
// must change together. An own text of 100 by 20 without a name line gives 107.5 by 40.
QSizeF ChatMixCell::sizeWithContentText(const AppMessagePtr& message)
{
    return BubbleSize::cached(message, [&message] {
        const QSizeF text = sizeForMixAttributedTxt(message);
        const bool own = message && isOwnMessage(*message);
        return QSizeF(text.width() + (own ? 7.5 : 6.25),
                      text.height() + getNameHeightMsg(message) + 20);
    });
}

// Brings the longer side down to 160 and keeps the proportions: 800 by 400 becomes 160 by 80. The
// height is then at least 30, so 1600 by 160 ends as 160 by 30 instead of 160 by 16. A zero side
// gives an empty size.
QSizeF ChatMixCell::convertImageSize(double width, double height)
{
    if (width == 0 || height == 0)
        return {0, 0};
    double w = width;
    double h = height;
    if (w >= h && w > 160) {
        h = h * 160 / w;
        w = 160;
    } else if (h > w && h > 160) {
        w = w * 160 / h;
        h = 160;
    }
    return {w, std::max(h, 30.0)};
}

// Finds the size without loading the picture. For a web address it reads the text after the last
// marker, with "srcPicSize=" preferred over "&&size=": "srcPicSize=800x400&a=1" yields 800 by 400,
// scaled to 160 by 80. An address without a usable marker gets 100 by 100.
QSizeF ChatMixCell::sizeForPhoto(const QString& address, const NBMessageMixMsg* message)
{
    if (AppCenter::convertNull(address))
        return {0, 0};
    if (isWeb(address)) {
        const QString src = QStringLiteral("srcPicSize=");
        const QString small = QStringLiteral("&&size=");
        const qsizetype srcAt = address.lastIndexOf(src);
        const qsizetype sizeAt = address.lastIndexOf(small);
        QString tail;
        if (srcAt >= 0)
            tail = address.mid(srcAt + src.size());
        else if (sizeAt >= 0)
            tail = address.mid(sizeAt + small.size());
        else
            return {100, 100};
        // Only the marker's own value counts, not a later parameter.
        const qsizetype next = tail.indexOf(QLatin1Char('&'));
        if (next >= 0)
            tail.truncate(next);
        const qsizetype x = tail.lastIndexOf(QLatin1Char('x'));
        if (x < 0)
            return {100, 100};
        return convertImageSize(float(leadingNumber(tail.left(x))),
                                float(leadingNumber(tail.mid(x + 1))));
    }
    // A local picture is measured only when it is one of ours; anything else tells no size.
    const QString local =
        message ? CellImageAttachment::chatImagePath(message->imagePathForSection(address))
                : CellImageAttachment::chatImagePath(address);
    if (local.isEmpty())
        return {100, 100};
    // QImageReader takes the size from the file's header without decoding the picture; an invalid
    // size means the file or its format does not tell it.
    const QSize pixels = QImageReader(local).size();
    if (!pixels.isValid())
        return {100, 100};
    return convertImageSize(pixels.width(), pixels.height());
}

void ChatMixCell::configWithModel(const AppMessagePtr& message)
{
    ChatBaseCell::configWithModel(message);
    m_mixMsg = std::dynamic_pointer_cast<NBMessageMixMsg>(message);
    QTextDocument* document = getAttributedWithModel(message);
    // The bubble's width comes from the size measured once for the message, not from laying out
    // its text again on every configure.
    double bubbleWidth = 0;
    if (m_mixMsg) {
        const bool own = isOwnMessage(*m_mixMsg);
        // Takes off the margin sizeWithContentText added, leaving the width measure returned.
        bubbleWidth = std::max(0.0, sizeWithContentText(message).width() - (own ? 7.5 : 6.25));
    }
    if (message)
        setMsgViewHeight(int(message->cellHeight));
    setBubbleWidth(bubbleWidth);
    // Needed for a cell's first message above all: getAttributedWithModel switches the view only
    // when it replaces an earlier document.
    m_mixTextView->setDocument(document);
}

// Insets the text area by 6.25 at top and bottom, and by 10 across for own bubbles or 8.75 for
// others'. With a padding of p, own text runs from p to p before the right edge, while others'
// text starts at 2p and ends at the edge; both have the same width.
void ChatMixCell::layoutContent()
{
    if (!m_mixBackView)
        return;
    const QRectF bubble = bubbleBg()->geometry();
    const double left = bMe() ? 2.5 : 6.25;
    const double right = bMe() ? 7.5 : 2.5;
    const QRectF inner(bubble.left() + left, bubble.top() + 6.25, bubble.width() - left - right,
                       bubble.height() - 12.5);
    m_mixBackView->setGeometry(inner.toRect());
    // The text keeps a little room from the bubble's edges; the measured width has it. Others'
    // bubbles draw their tail inside the inner area's left edge, so that side's room is taken
    // from the right, where a text narrower than the limit leaves room anyway.
    const int padding = int(kTextPadding);
    m_mixTextView->setGeometry(bMe() ? padding : 2 * padding, 0,
                               std::max(0, m_mixBackView->width() - 2 * padding),
                               m_mixBackView->height());
}

// Counts a left release as a click when it is less than 4 pixels from the press, both axes added,
// and no text is selected. Moving by (3, 0) still clicks, (2, 2) does not, so dragging to select
// opens nothing. Events are passed on to the base in either case.
bool ChatMixCell::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_mixTextView->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressPoint = static_cast<QMouseEvent*>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint point = mouse->position().toPoint();
            if (mouse->button() == Qt::LeftButton && (point - m_pressPoint).manhattanLength() < 4 &&
                !m_mixTextView->textCursor().hasSelection())
                handleClick(point);
        }
    }
    return ChatBaseCell::eventFilter(watched, event);
}

// Tries pictures first, then links, then text that only has an e-mail mark. The viewport point is
// used as a document point, which holds as long as the text is not scrolled. An exact hit test
// gives -1 beside the text, so clicks on empty space end at once.
void ChatMixCell::handleClick(const QPoint& viewportPoint)
{
    QTextDocument* document = m_mixTextView->document();
    const int position = document->documentLayout()->hitTest(QPointF(viewportPoint), Qt::ExactHit);
    if (position < 0)
        return;
    for (qsizetype i = 0; i < m_imageRanges.size(); ++i) {
        const auto [start, length] = m_imageRanges[i];
        if (position >= start && position < start + length) {
            mixCellClickImageIndex(i);
            return;
        }
    }
    const QTextCharFormat format = formatAt(document, position);
    if (format.isAnchor() && !format.anchorHref().isEmpty()) {
        const QString mark = format.stringProperty(ReAttribute::kHMLinkTextProperty);
        // The host part of an e-mail address also matches the web-link form.
        if (!mark.isEmpty() && mark.contains(QLatin1Char('@')))
            MessageLinkOpener::openEmail(mark, this);
        else
            MessageLinkOpener::openLink(format.anchorHref(), this);
        return;
    }
    // Reached only without a usable link; a mark that has no "@" does nothing.
    const QString mark = format.stringProperty(ReAttribute::kHMLinkTextProperty);
    if (mark.contains(QLatin1Char('@')))
        MessageLinkOpener::openEmail(mark, this);
}

// The index is shared with m_imageRanges, as both lists are filled together. An index out of range
// yields an empty entry and ends here.
void ChatMixCell::mixCellClickImageIndex(qsizetype index)
{
    const QString entry = m_imageSections.value(index);
    if (entry.isEmpty() || !m_mixMsg)
        return;
    // Only our own picture files open: the cached copy of an address, or a picture this user
    // sent from this machine.
    const QString path = CellImageAttachment::chatImagePath(localPicture(*m_mixMsg, entry));
    // The file must be readable as a picture by its content before the desktop gets it, so a
    // missing or damaged copy opens nothing.
    if (path.isEmpty() || !QImageReader(path).canRead())
        return;
    DesktopOpener::open(QUrl::fromLocalFile(path), this);
}
