/*
 * Reads stored messages of one conversation and prepares them for a search list. The three fetch
 * methods copy what they need from the model and go through run, which reads on the store queue
 * and returns to the main queue for time bars and the callback. Snippets are a separate step: a
 * caller passes fetched records to markSearchResults, which picks the searchable field and label
 * by message kind and lets markWithContentStr find, shorten and colour the match. The time bars
 * share msgDate as their running position.
 */
#include "Message/Main/ViewModel/NBSearchHistoryViewModel.h"

#include "Base/Category/NSString+Extension.h"
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBChatSmsMsg.h"
#include "Base/Model/NBMeetingRecordMsg.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Model/NBWorkCircleMsg.h"
#include "Base/Tools/NBUIStytle.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/ViewModel/NBChatViewBaseModel.h"
#include "Platform/DispatchQueue.h"

#include <QtGui/QColor>
#include <typeinfo>

namespace {

constexpr qsizetype kCutFrom = 17;
constexpr qsizetype kKeptBefore = 10;

// A text folded for matching without regard to case or diacritics, with the position in the
// original text of every folded character.
struct Folded
{
    // Both members grow together, so origin[n] belongs to text[n]. Characters that come from one
    // original character repeat its position.
    QString text;
    QList<qsizetype> origin;
};

// Works one code point at a time so that each folded character can be traced back. "É" decomposes
// to "E" and an accent, folds to "e", and the accent is dropped as a non-spacing mark. A surrogate
// pair is folded as one unit, and both halves get the position of the high half. Characters before
// `from` are skipped, but positions still count from the start of `text`.
Folded fold(const QString& text, qsizetype from = 0)
{
    Folded folded;
    for (qsizetype i = from; i < text.size(); ++i) {
        const qsizetype start = i;
        QString unit(text[i]);
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            unit += text[++i];
        const QString decomposed = unit.normalized(QString::NormalizationForm_D).toCaseFolded();
        for (const QChar c : decomposed) {
            if (c.category() == QChar::Mark_NonSpacing)
                continue;
            folded.text += c;
            folded.origin.append(start);
        }
    }
    return folded;
}

QColor rgbOf(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
}

} // namespace

NBSearchHistoryViewModel::NBSearchHistoryViewModel(const AppUserPtr& user, const QString& groupJid,
                                                   int type)
    : currentJid(user ? user->Jid : groupJid), contentType(type),
      m_life(std::make_shared<NBSearchHistoryViewModel*>(this))
{}

NBSearchHistoryViewModel::~NBSearchHistoryViewModel() = default;

quint32 NBSearchHistoryViewModel::matchColor()
{
    return rgbOf(0.239, 0.671, 0.6).rgba();
}

void NBSearchHistoryViewModel::run(std::function<QList<AppMessagePtr>()> read, bool timeBars,
                                   Results done)
{
    // The queued work holds a weak token, which does not keep the model alive. The token is
    // checked on the main queue just before use, so the model has to be destroyed on that same
    // thread. Once it is gone, the result is dropped and `done` is not called.
    std::weak_ptr<NBSearchHistoryViewModel*> token = m_life;
    NBChatViewBaseModel::storeQueue().async([token, read = std::move(read), timeBars, done] {
        QList<AppMessagePtr> records = read();
        // updateShowTime dereferences each record without a check, so nulls have to go first.
        records.removeAll(nullptr);
        DispatchQueue::main().async([token, timeBars, done, records] {
            const std::shared_ptr<NBSearchHistoryViewModel*> life = token.lock();
            if (!life)
                return;
            if (timeBars)
                (*life)->updateShowTime(records);
            if (done)
                done(records);
        });
    });
}

void NBSearchHistoryViewModel::getContentArrayByPage(int page, Results done)
{
    // Copied here because the read runs on another queue, where the model's fields may change or
    // be gone.
    const QString jid = currentJid;
    const int type = contentType;
    run([jid, type,
         page] { return DBserver::sharedInstance().getAllTypeMsgWithJid(jid, type, page); },
        true, std::move(done));
}

void NBSearchHistoryViewModel::getSearchResults(const QString& searchText, Results done)
{
    const QString jid = currentJid;
    run(
        [jid, searchText] {
            return DBserver::sharedInstance().getSearchResultWithJid(jid, searchText, 0);
        },
        false, std::move(done));
}

void NBSearchHistoryViewModel::getSearchResultsAndContentType(const QString& searchText,
                                                              int ignoredType, Results done)
{
    // The model's own type is searched whatever the caller names.
    Q_UNUSED(ignoredType)
    const QString jid = currentJid;
    const int type = contentType;
    run(
        [jid, type, searchText] {
            return DBserver::sharedInstance().getSearchResultWithJid(jid, type, searchText, 0);
        },
        false, std::move(done));
}

std::optional<AttributedString>
NBSearchHistoryViewModel::markWithContentStr(const QString& content, const QString& searchText,
                                             const QString& markString, quint32 markColor)
{
    const QString compact = NSStringExtension::stringByRemovingAllWhitespaceAndNewLine(content);
    QString text = markString + compact;
    const qsizetype labelLength = markString.size();
    // Folding starts behind the label, so a search for "文件" cannot match the label "[文件]" itself.
    const Folded haystack = fold(text, labelLength);
    const QString needle = fold(searchText).text;
    // An empty search text, or one made of non-spacing marks alone, folds to nothing and gives no
    // snippet.
    if (needle.isEmpty())
        return std::nullopt;
    const qsizetype at = haystack.text.indexOf(needle);
    if (at < 0)
        return std::nullopt;
    qsizetype start = haystack.origin[at];
    const qsizetype lastFolded = at + needle.size() - 1;
    // The end comes from the last matched character's own origin, since folded and original
    // lengths may differ. For a surrogate pair that origin is the high half, so the low half is
    // added next.
    qsizetype end = haystack.origin[lastFolded] + 1;
    if (end < text.size() && text[end].isLowSurrogate())
        ++end;
    // Keep the label and the last characters before a match that starts far in.
    if (start >= kCutFrom) {
        // Positions include the label. With "[文件]" (4 characters) and a match at 20, removed is
        // 10: the text becomes the label, "..." and everything from 14 on, and the match moves to
        // 20 - 10 + 3 = 13. The ten kept places thus include the label, leaving 6 characters of
        // content before the match.
        const qsizetype removed = start - kKeptBefore;
        text = text.left(labelLength) + QStringLiteral("...") + text.mid(labelLength + removed);
        start = start - removed + 3;
        end = end - removed + 3;
    }
    AttributedString result(text);
    if (labelLength > 0)
        result.runs.append({0, labelLength, markColor});
    result.runs.append({start, end - start, matchColor()});
    return result;
}

QList<AppMessagePtr>
NBSearchHistoryViewModel::markSearchResults(const QList<AppMessagePtr>& records,
                                            const QString& searchText)
{
    const quint32 help = NBUIStytle::helpTextColor().rgba();
    const quint32 purple = rgbOf(180.0 / 255.0, 0, 1.0).rgba();
    QList<AppMessagePtr> marked;
    for (const AppMessagePtr& record : records) {
        if (!record)
            continue;
        // The exact dynamic type is compared, which makes the static casts below valid. A class
        // derived from one of these kinds matches no branch and is left out, like every other
        // kind.
        const std::type_info& kind = typeid(*record);
        std::optional<AttributedString> snippet;
        if (kind == typeid(NBMessageMixMsg)) {
            snippet = markWithContentStr(record->searchContent(), searchText, QString(), help);
        } else if (kind == typeid(NBChatFileMsg)) {
            snippet = markWithContentStr(static_cast<NBChatFileMsg&>(*record).fileName, searchText,
                                         QStringLiteral("[文件]"), help);
        } else if (kind == typeid(NBChatSmsMsg)) {
            snippet = markWithContentStr(static_cast<NBChatSmsMsg&>(*record).contentStr, searchText,
                                         QStringLiteral("[短信]"), matchColor());
        } else if (kind == typeid(NBWorkCircleMsg)) {
            snippet = markWithContentStr(static_cast<NBWorkCircleMsg&>(*record).contentStr,
                                         searchText, QStringLiteral("[工作圈]"), purple);
        } else if (kind == typeid(NBMeetingRecordMsg)) {
            snippet = markWithContentStr(static_cast<NBMeetingRecordMsg&>(*record).meetingTitle,
                                         searchText, QStringLiteral("[会议]"), purple);
        }
        if (!snippet)
            continue;
        // The records are shared pointers, so the snippet also shows up in the caller's list.
        record->atributeStr = *snippet;
        marked.append(record);
    }
    return marked;
}

// The gap is measured from the last record that got a bar, since msgDate moves only then. After a
// bar at 0 s, a record at 100 s gets none, while one at 200 s does. Exactly 120 s is not enough,
// and an earlier or invalid date gives no bar and leaves msgDate alone.
bool NBSearchHistoryViewModel::displayTime(const QDateTime& date)
{
    if (!date.isValid())
        return false;
    const QDateTime cursor =
        msgDate.isValid() ? msgDate : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    if (double(cursor.msecsTo(date)) / 1000.0 > 120.0) {
        msgDate = date;
        return true;
    }
    return false;
}

void NBSearchHistoryViewModel::updateShowTime(const QList<AppMessagePtr>& records)
{
    // Starting from the epoch gives the first record with a present-day date a bar, whatever an
    // earlier page left in msgDate.
    msgDate = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    for (const AppMessagePtr& record : records)
        record->showMsgDate = displayTime(record->msgDate) ? 1 : 0;
}
