#pragma once

#include "HMRegexResult.h"

#include <QtCore/QList>
#include <QtGui/QTextCharFormat>
#include <memory>

class QTextCursor;
class QTextDocument;

// Turns message text into display text: emoticon words the table knows become emoticon pictures;
// topics, e-mail addresses and phone numbers are coloured blue and tagged with "HMLinkText"; web
// links are underlined links. The characters are never changed, except that each known emoticon
// word becomes one image character.
class ReAttribute
{
public:
    // The property of the "HMLinkText" tag; its value is the matched text.
    static constexpr int kHMLinkTextProperty = QTextFormat::UserProperty + 11;
    // Emoticon pictures are shown this many pixels square.
    static constexpr int kEmotionSize = 18;

    // The pieces of the text in text order.
    QList<HMRegexResult> regexResultsWithText(const QString& text) const;

    // Appends the display text of `text` at the cursor, every character in `format` plus its
    // marks. Emoticon pictures are registered with the cursor's document.
    void appendAttributedText(QTextCursor& cursor, const QString& text,
                              const QTextCharFormat& format = QTextCharFormat()) const;
    std::unique_ptr<QTextDocument> createAttributedText(const QString& text) const;
    std::unique_ptr<QTextDocument> attributedStringWithText(const QString& text) const
    {
        return createAttributedText(text);
    }

    // A mark found in a plain run: which pass, where (run positions) and the matched text.
    enum class Mark { Topic, Link, Email, Phone };
    struct Match
    {
        Mark mark;
        qsizetype location;
        qsizetype length;
        QString text;
    };
    // The four passes over one run, in their order.
    QList<Match> marksInRun(const QString& run) const;
};
