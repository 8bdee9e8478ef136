/*
 * Finds a key in a text by comparing folded copies of both, then maps the hit back to positions in
 * the original so that the right characters can be marked. The record matchers share one routine
 * that tries the pinyin helper first and the plain search second. They write the highlight into
 * the record itself, while matchNumber returns its marked text for the caller to store.
 */
#include "Search/SearchTextMatch.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/UTPinYinHelper.h"

#include <vector>

namespace {

struct Folded
{
    // Runs parallel to `source`: a unit appended here needs its span appended there, or find()
    // would map a hit to the wrong characters.
    QString text;
    // For each unit of `text`, the span of the source it came from.
    std::vector<std::pair<qsizetype, qsizetype>> source;
};

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// Works one code point at a time so that each folded unit can carry its source span. A Hangul
// syllable such as "한" decomposes into three units that share the span 0 to 1, so the key "하", its
// first two units, marks the whole syllable.
Folded fold(const QString& text)
{
    Folded out;
    out.text.reserve(text.size());
    out.source.reserve(size_t(text.size()));
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype start = i;
        char32_t c = text.at(i).unicode();
        // A surrogate pair is joined first, since category, decomposition and case belong to the
        // whole character.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        ++i;
        const bool ascii = c < 0x80;
        const QString decomposed =
            ascii ? QString(QChar(c))
                  : QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_D);
        for (const char32_t part : decomposed.toUcs4()) {
            if (!ascii && isMark(part))
                continue;
            const QString piece = QString::fromUcs4(&part, 1).toCaseFolded();
            for (const QChar unit : piece) {
                out.text.append(unit);
                out.source.emplace_back(start, i);
            }
        }
    }
    return out;
}

} // namespace

std::optional<SearchTextMatch::Range> SearchTextMatch::find(const QString& text, const QString& key)
{
    if (text.isEmpty() || key.isEmpty())
        return std::nullopt;
    const Folded folded = fold(text);
    const QString foldedKey = fold(key).text;
    // A key made of combining marks alone folds to nothing; indexOf would then report 0 and the
    // end index below would wrap around.
    if (foldedKey.isEmpty())
        return std::nullopt;
    const qsizetype at = folded.text.indexOf(foldedKey);
    if (at < 0)
        return std::nullopt;
    // For "Café" and the key "FE" the hit is at 2 in "cafe", so the spans 2 to 3 and 3 to 4 give
    // location 2 and length 2.
    const qsizetype begin = folded.source[size_t(at)].first;
    const qsizetype end = folded.source[size_t(at + foldedKey.size() - 1)].second;
    return Range{begin, end - begin};
}

AttributedString SearchTextMatch::highlighted(const QString& text, Range range)
{
    AttributedString marked(text);
    marked.runs.append({range.location, range.length, UTPinYinHelper::highlightColor()});
    return marked;
}

namespace {

template <class Record, class PinYin>
bool matchRecord(const std::shared_ptr<Record>& record, const QString& name, const QString& key,
                 PinYin pinYin)
{
    if (!record)
        return false;
    // The reset comes before the pinyin check, which is handed the record; doing it afterwards
    // would wipe a highlight set there.
    record->atributeStr = AttributedString(name);
    if (pinYin(record))
        return true;
    if (const auto range = SearchTextMatch::find(name, key)) {
        record->atributeStr = SearchTextMatch::highlighted(name, *range);
        return true;
    }
    return false;
}

} // namespace

bool SearchTextMatch::matchUser(const std::shared_ptr<AppUser>& user, const QString& key)
{
    // The name is read before matchRecord can test for null, hence the check here.
    return matchRecord(user, user ? user->nickName : QString(), key, [&](const auto& record) {
        return UTPinYinHelper::sharedPinYinHelper().isUser(record, key, true);
    });
}

bool SearchTextMatch::matchGroup(const std::shared_ptr<AppGroup>& group, const QString& key)
{
    return matchRecord(group, group ? group->gName : QString(), key, [&](const auto& record) {
        return UTPinYinHelper::sharedPinYinHelper().isGroup(record, key, true);
    });
}

bool SearchTextMatch::matchPhoneUser(const std::shared_ptr<AppPhoneUser>& phoneUser,
                                     const QString& key)
{
    return matchRecord(
        phoneUser, phoneUser ? phoneUser->name : QString(), key, [&](const auto& record) {
            return UTPinYinHelper::sharedPinYinHelper().isPhoneUser(record, key, true);
        });
}

std::optional<AttributedString> SearchTextMatch::matchNumber(const QString& number,
                                                             const QString& key)
{
    if (const auto range = find(number, key))
        return highlighted(number, *range);
    return std::nullopt;
}
