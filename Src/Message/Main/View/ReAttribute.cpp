/*
 * Builds rich text from a message in two stages. The text is first split into emoticon words and
 * the runs between them; known words become images, and the other pieces are inserted as text.
 * Four patterns then search each inserted run, and their marks are merged over the characters
 * already in the document. Match positions count from the start of the run, so they are shifted by
 * the run's place in the document.
 */
#include "ReAttribute.h"

#include "HMEmotionAttachment.h"
#include "HMEmotionTool.h"
#include "IcuPattern.h"

#include <QtCore/QHash>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <algorithm>

namespace {

struct Patterns
{
    IcuPattern emotion{u"\\[[a-zA-Z0-9\\u4e00-\\u9fa5]+\\]"};
    IcuPattern topic{u"#[a-zA-Z0-9\\u4e00-\\u9fa5]+#"};
    // The scheme is optional, so a bare host name ending in 2 to 6 letters, or four dotted
    // numbers, is a link too.
    IcuPattern link{
        u"((http|ftp|https)://)?(([a-zA-Z0-9\\._-]+\\.[a-zA-Z]{2,6})|([0-9]{1,3}\\.[0-"
        u"9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}))(:[0-9]{1,4})*(/[a-zA-Z0-9\\&%_\\./-~-]*)?"};
    IcuPattern email{u"[A-Z0-9a-z\\._%+-]+@([A-Za-z0-9-]+\\.)+[A-Za-z]{2,4}"};
    // Eleven digits match anywhere, so of twelve in a row the first eleven are marked. The shorter
    // and hyphenated forms are anchored to the ends of the run: seven digits count when they stand
    // alone or have just an emoticon beside them.
    IcuPattern phone{
        u"(\\d{11})|^((\\d{7,8})|(\\d{4}|\\d{3})-(\\d{7,8})|(\\d{4}|\\d{3})-(\\d{7,8})-("
        u"\\d{4}|\\d{3}|\\d{2}|\\d{1})|(\\d{7,8})-(\\d{4}|\\d{3}|\\d{2}|\\d{1}))$"};
};

// A compiled pattern serves one thread at a time.
const Patterns& patterns()
{
    thread_local const Patterns compiled;
    return compiled;
}

// The emoticon pictures, decoded once per thread and shared by every document.
QImage emotionPicture(const QString& path)
{
    thread_local QHash<QString, QImage> pictures;
    auto found = pictures.constFind(path);
    if (found != pictures.constEnd())
        return *found;
    QImage image(path);
    if (!image.isNull()) {
        // An 18 pixel picture is kept at 36 with a pixel ratio of 2, so it stays sharp on dense
        // screens.
        image = image.scaled(ReAttribute::kEmotionSize * 2, ReAttribute::kEmotionSize * 2,
                             Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(2);
    }
    // A picture that failed to load is stored as well, so its path is not read again on this
    // thread.
    pictures.insert(path, image);
    return image;
}

} // namespace

QList<HMRegexResult> ReAttribute::regexResultsWithText(const QString& text) const
{
    QList<HMRegexResult> results;
    qsizetype done = 0;
    // Adds the text between the last emoticon and `end`; nothing is added when two emoticons
    // touch. "hi [ok]!" gives "hi " at 0, "[ok]" at 3 and "!" at 7.
    auto plain = [&](qsizetype end) {
        if (end > done)
            results.append({text.mid(done, end - done), done, end - done, false});
    };
    for (const auto& [start, length] : patterns().emotion.allMatches(text)) {
        plain(start);
        results.append({text.mid(start, length), start, length, true});
        done = start + length;
    }
    plain(text.size());
    return results;
}

QList<ReAttribute::Match> ReAttribute::marksInRun(const QString& run) const
{
    QList<Match> marks;
    const Patterns& p = patterns();
    const std::pair<Mark, const IcuPattern*> passes[] = {
        {Mark::Topic, &p.topic},
        {Mark::Link, &p.link},
        {Mark::Email, &p.email},
        {Mark::Phone, &p.phone},
    };
    // Marks come grouped by pass, not by position, and may overlap: the link pass also finds the
    // host part of an e-mail address, and the e-mail pass then covers the whole address.
    for (const auto& [mark, pattern] : passes) {
        for (const auto& [start, length] : pattern->allMatches(run))
            marks.append({mark, start, length, run.mid(start, length)});
    }
    return marks;
}

void ReAttribute::appendAttributedText(QTextCursor& cursor, const QString& text,
                                       const QTextCharFormat& format) const
{
    QTextDocument* document = cursor.document();
    for (const HMRegexResult& piece : regexResultsWithText(text)) {
        if (piece.isEmotion()) {
            if (const HMEmotionPtr emotion = HMEmotionTool::emotionWithDesc(piece.string)) {
                HMEmotionAttachment attachment;
                attachment.setEmotion(emotion);
                const QImage picture = emotionPicture(attachment.directory());
                if (!picture.isNull()) {
                    document->addResource(QTextDocument::ImageResource,
                                          QUrl(attachment.directory()), picture);
                }
                QTextImageFormat image = attachment.imageFormat(kEmotionSize);
                // Where both formats set a property, merge() takes the value from `format`, so the
                // name and size are set again afterwards.
                image.merge(format);
                image.setName(attachment.directory());
                image.setWidth(kEmotionSize);
                image.setHeight(kEmotionSize);
                cursor.insertImage(image);
                continue;
            }
        }
        // Also reached by a bracketed word the table does not know, which is inserted and searched
        // as a run of its own.
        const int runStart = cursor.position();
        cursor.insertText(piece.string, format);
        const int runEnd = cursor.position();
        for (const Match& match : marksInRun(piece.string)) {
            QTextCharFormat mark;
            if (match.mark == Mark::Link) {
                mark.setAnchor(true);
                mark.setAnchorHref(match.text);
                mark.setFontUnderline(true);
            } else {
                mark.setForeground(QColor(Qt::blue));
                mark.setProperty(kHMLinkTextProperty, match.text);
            }
            // A second cursor makes the selection, so the caller's is not moved. For a run
            // starting at 5, a match at 3 of length 4 selects 8 to 12.
            QTextCursor range(document);
            range.setPosition(runStart + int(match.location));
            range.setPosition(runStart + int(match.location + match.length),
                              QTextCursor::KeepAnchor);
            range.mergeCharFormat(mark);
        }
        cursor.setPosition(runEnd);
    }
}

std::unique_ptr<QTextDocument> ReAttribute::createAttributedText(const QString& text) const
{
    auto document = std::make_unique<QTextDocument>();
    // The default margin of a QTextDocument would add blank space around the text.
    document->setDocumentMargin(0);
    QTextCursor cursor(document.get());
    appendAttributedText(cursor, text);
    return document;
}
