/*
 * Finds names by their pinyin and marks the characters that matched. buildName splits a name into
 * characters with their readings, taken from ICU and a table of polyphones, and the caches in
 * m_names keep the result. matchName tries cheap letter masks first, then the memoised search, and
 * hands the path found to the highlight methods as ranges. Entry points such as isUser and
 * letterMask take m_mutex, and the helpers they call rely on it, because caches, dictionary and
 * memo buffer are shared. Preloading builds with readings of its own, outside m_mutex.
 */
#include "Base/Tools/UTPinYinHelper.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"
#include "Platform/DispatchQueue.h"

#include <QtGui/QColor>
#include <algorithm>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unordered_map>

namespace {

// Further readings of common polyphones (surnames first among them); ICU gives one per character.
const QHash<char32_t, QStringList>& polyphones()
{
    static const QHash<char32_t, QStringList> table = [] {
        const char* rows[][2] = {
            {"重", "zhong chong"}, {"长", "chang zhang"},   {"行", "xing hang"},
            {"乐", "le yue"},      {"单", "dan shan chan"}, {"曾", "zeng ceng"},
            {"解", "jie xie"},     {"查", "cha zha"},       {"区", "qu ou"},
            {"朝", "chao zhao"},   {"传", "chuan zhuan"},   {"还", "hai huan"},
            {"都", "du dou"},      {"覃", "qin tan"},       {"仇", "chou qiu"},
            {"朴", "pu piao"},     {"尉", "wei yu"},        {"翟", "zhai di"},
            {"种", "zhong chong"}, {"繁", "fan po"},        {"折", "zhe she"},
            {"秘", "mi bi"},       {"隗", "wei kui"},       {"郇", "xun huan"},
            {"乜", "mie nie"},     {"盛", "sheng cheng"},   {"调", "diao tiao"},
            {"藏", "cang zang"},   {"会", "hui kuai"},      {"率", "lv shuai"},
            {"柏", "bai bo"},      {"缪", "miao mou"},      {"召", "zhao shao"},
            {"贾", "jia gu"},      {"参", "can shen cen"},  {"差", "cha chai ci"},
            {"大", "da dai"},      {"厦", "sha xia"},       {"地", "di de"},
            {"的", "de di"},       {"得", "de dei"},        {"着", "zhe zhao zhuo"},
            {"了", "le liao"},     {"和", "he huo hu"},     {"薄", "bo bao"},
            {"血", "xue xie"},     {"给", "gei ji"},        {"角", "jiao jue"},
            {"校", "xiao jiao"},   {"露", "lu lou"},        {"蔚", "wei yu"},
            {"佛", "fo fu"},       {"石", "shi dan"},       {"省", "sheng xing"},
            {"称", "cheng chen"},  {"强", "qiang jiang"},   {"便", "bian pian"},
            {"宿", "su xiu"},      {"降", "jiang xiang"},   {"弹", "tan dan"},
            {"奇", "qi ji"},       {"数", "shu shuo"},      {"卜", "bu bo"},
            {"句", "ju gou"},      {"阿", "a e"},           {"员", "yuan yun"},
            {"能", "neng nai"},    {"莘", "shen xin"},      {"广", "guang an"},
            {"系", "xi ji"},       {"属", "shu zhu"},       {"车", "che ju"},
            {"番", "fan pan"},     {"落", "luo lao la"},    {"谁", "shui shei"},
            {"冼", "xian"},        {"沈", "shen"},          {"洗", "xi xian"},
        };
        QHash<char32_t, QStringList> out;
        for (const auto& row : rows) {
            const QString ch = QString::fromUtf8(row[0]);
            // A row with a single reading, such as 沈, still makes the character count as
            // polyphonic in buildName, so its name gets the pass over the context.
            out.insert(ch.toUcs4().at(0), QString::fromLatin1(row[1]).split(QLatin1Char(' ')));
        }
        return out;
    }();
    return table;
}

bool maybeHan(char32_t cp)
{
    UErrorCode status = U_ZERO_ERROR;
    // The two tests overlap but neither replaces the other: the property covers ideographs of
    // further scripts, the script covers Han signs that are not ideographs. What ICU cannot turn
    // into Latin still ends without a reading.
    return u_hasBinaryProperty(UChar32(cp), UCHAR_IDEOGRAPHIC) ||
           uscript_getScript(UChar32(cp), &status) == USCRIPT_HAN;
}

// Lower-case ASCII letters only, or empty.
QString cleanReading(const QString& raw)
{
    // A character that ICU left unchanged is neither a letter nor a space, so it empties the whole
    // reading instead of leaving a fragment of it.
    QString out;
    for (QChar c : raw) {
        const char16_t u = c.toLower().unicode();
        if (u >= u'a' && u <= u'z')
            out.append(QChar(u));
        else if (!c.isSpace())
            return {};
    }
    return out;
}

void appendUnique(QStringList& list, const QString& reading)
{
    if (!reading.isEmpty() && !list.contains(reading))
        list.append(reading);
}

// One character: a code point with the combining marks that follow it.
qsizetype characterLength(QStringView text, qsizetype at)
{
    // `at` must lie inside the text. The result is at least 1, which is what lets the loops over a
    // name move forward; a surrogate without its partner counts as one unit.
    qsizetype i = at;
    if (QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size() &&
        QChar::isLowSurrogate(text[i + 1].unicode()))
        i += 2;
    else
        i += 1;
    while (i < text.size()) {
        char32_t cp = text[i].unicode();
        qsizetype len = 1;
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            len = 2;
        }
        const auto category = QChar::category(cp);
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining &&
            category != QChar::Mark_Enclosing)
            break;
        i += len;
    }
    return i - at;
}

qsizetype firstLength(QStringView text)
{
    return text.size() >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate() ? 2 : 1;
}

char32_t firstCodePoint(QStringView text)
{
    if (text.size() >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text.isEmpty() ? 0 : text[0].unicode();
}

// QStringView::startsWith, inline: the matcher asks it for every reading it tries.
bool hasPrefix(QStringView text, QStringView prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](QChar a, QChar b) { return a.unicode() == b.unicode(); });
}

// The same text, mostly the very same string: its data is compared last.
bool sameText(const QString& a, const QString& b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// Memoised continuation: the state is (key offset, character, initials-only), so the search costs
// at most characters x key length x 2 steps whatever the name.
template <typename Characters> class Matcher
{
public:
    // The matcher borrows the characters, the key and the buffer, so all three must outlive it.
    // The buffer comes from the caller to spare an allocation for each name, and two matchers must
    // not use it at once.
    Matcher(const Characters& characters, QStringView key, std::vector<quint8>& buffer)
        : m_key(key), m_characters(characters), m_count(qsizetype(characters.size()))
    {
        // For a key of 5 units and a name of 3 characters this is 6 x 4 x 2 = 48 states. Beyond
        // 4194304 states a hash map takes over, which stores only the states reached.
        const quint64 states = quint64(key.size() + 1) * quint64(m_count + 1) * 2;
        m_dense = states <= (quint64(1) << 22);
        if (m_dense) {
            buffer.assign(states, 0);
            m_memo = buffer.data();
        }
    }

    // Tells whether the key from `offset` on can be matched by the characters from `p` on. The
    // order of the two tests matters: a key used up exactly at the end of the name is a match.
    // Each step uses up at least one unit of the key, so the recursion goes no deeper than the key
    // is long.
    bool solve(qsizetype offset, qsizetype p, bool initials)
    {
        if (offset >= m_key.size())
            return true;
        if (p >= m_count)
            return false;
        // Offset, character and mode each get their own place in the index, so no two states share
        // a slot. A slot holds 0 for unknown, 1 for failed and 2 for matched.
        const quint64 index = (quint64(offset) * quint64(m_count + 1) + quint64(p)) * 2 + initials;
        if (quint8 known = lookup(index))
            return known == 2;
        const bool result = step(offset, p, initials, nullptr);
        store(index, result ? 2 : 1);
        return result;
    }

    // One step at p; with `next` set, reports where the first successful option leads.
    bool step(qsizetype offset, qsizetype p, bool initials, qsizetype* next,
              bool* nextInitials = nullptr)
    {
        const QStringView rest = m_key.mid(offset);
        for (const QString& r : m_characters[size_t(p)].readings) {
            // Every way on below begins with the key's next unit: most readings fail here.
            if (r.isEmpty() || r.front() != rest.front())
                continue;
            if (hasPrefix(r, rest)) {
                // Jumping to the end of the key is what stops the loop in path; the mode no longer
                // matters then.
                if (next)
                    *next = m_key.size();
                return true;
            }
            if (!initials && hasPrefix(rest, r) && solve(offset + r.size(), p + 1, false)) {
                if (next) {
                    *next = offset + r.size();
                    *nextInitials = false;
                }
                return true;
            }
            // A surrogate pair counts as one first letter, so that a character outside the basic
            // plane is not split.
            const qsizetype first = firstLength(rest);
            if (rest.left(first) == QStringView(r).left(first) &&
                solve(offset + first, p + 1, true)) {
                if (next) {
                    *next = offset + first;
                    *nextInitials = true;
                }
                return true;
            }
        }
        return false;
    }

    // Walks the way that solve found by taking the first successful option at each character, and
    // returns one index for each character used. Readings that stand earlier win, so their order
    // decides the highlights. For "zhangs" on 张三 it returns 0 and 1.
    std::vector<qsizetype> path(qsizetype start, bool initials)
    {
        std::vector<qsizetype> out;
        qsizetype offset = 0;
        qsizetype p = start;
        while (offset < m_key.size()) {
            qsizetype next = 0;
            bool nextInitials = initials;
            if (!step(offset, p, initials, &next, &nextInitials))
                return {};
            out.push_back(p);
            offset = next;
            initials = nextInitials;
            ++p;
        }
        return out;
    }

private:
    quint8 lookup(quint64 index) const
    {
        if (m_dense)
            return m_memo[index];
        const auto it = m_sparse.find(index);
        // A state missing from the map reads as 0, the same as an untouched slot of the buffer.
        return it == m_sparse.end() ? 0 : it->second;
    }
    void store(quint64 index, quint8 value)
    {
        if (m_dense)
            m_memo[index] = value;
        else
            m_sparse[index] = value;
    }

    QStringView m_key;
    const Characters& m_characters;
    qsizetype m_count;
    bool m_dense = false;
    quint8* m_memo = nullptr;
    std::unordered_map<quint64, quint8> m_sparse;
};

// Applies to each of the two caches by itself, the one that keeps case and the one that ignores
// it.
constexpr qsizetype kNameCacheLimit = 100000;

} // namespace

// An ICU transliterator with the dictionary of readings found so far. It has no lock of its own:
// m_mutex guards the instance used by searches and m_preloadMutex the one used by preloading.
struct UTPinYinHelper::Readings
{
    Readings()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu.reset(icu::Transliterator::createInstance(icu::UnicodeString(u"Han-Latin; Latin-ASCII"),
                                                      UTRANS_FORWARD, status));
        // Without a transliterator no character gets a reading, so every name counts as not
        // Chinese and pinyin matching finds nothing.
        if (U_FAILURE(status))
            icu.reset();
    }

    QString transliterate(const QString& text)
    {
        if (!icu)
            return {};
        icu::UnicodeString s(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
        icu->transliterate(s);
        return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
    }

    QStringList of(char32_t character)
    {
        const auto it = pinYinDict.constFind(character);
        if (it != pinYinDict.constEnd())
            return *it;
        QStringList readings;
        if (maybeHan(character)) {
            appendUnique(readings, cleanReading(transliterate(QString::fromUcs4(&character, 1))));
            // The table only adds to a reading ICU has given; a character without one stays
            // without.
            if (!readings.isEmpty())
                for (const QString& extra : polyphones().value(character))
                    appendUnique(readings, extra);
        }
        // Empty results are kept as well, so that Latin letters and signs are not looked up again.
        pinYinDict.insert(character, readings);
        return readings;
    }

    // Transliterates a whole run, which lets ICU choose a reading by the neighbouring characters.
    // A syllable that cannot be used stays in the list as an empty string, so that the later ones
    // keep their positions.
    QStringList context(const QString& hanRun)
    {
        const QStringList syllables =
            transliterate(hanRun).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QStringList out;
        for (const QString& s : syllables)
            out.append(cleanReading(s));
        return out;
    }

    std::unique_ptr<icu::Transliterator> icu;
    QHash<char32_t, QStringList> pinYinDict;
};

UTPinYinHelper& UTPinYinHelper::sharedPinYinHelper()
{
    // Never destroyed: a preload may still run on a background queue when the process ends.
    static UTPinYinHelper* helper = new UTPinYinHelper;
    return *helper;
}

UTPinYinHelper::UTPinYinHelper() : m_readings(std::make_unique<Readings>()) {}

UTPinYinHelper::~UTPinYinHelper() = default;

quint32 UTPinYinHelper::highlightColor()
{
    // The parts come to 61, 171 and 153 with full alpha, which gives 0xFF3DAB99.
    static const quint32 colour = QColor::fromRgbF(0.239f, 0.671f, 0.6f, 1.0f).rgba();
    return colour;
}

QStringList UTPinYinHelper::readingsOf(char32_t character)
{
    std::lock_guard lock(m_mutex);
    return m_readings->of(character);
}

// Works on the Readings it is given and touches no member, which is why preloading can run it
// without m_mutex. Offsets and lengths count UTF-16 units of the original name: "A李" gives A at 0
// and 李 at 1.
UTPinYinHelper::NamePtr UTPinYinHelper::buildName(Readings& readings, const QString& name,
                                                  bool ignorCase)
{
    auto entry = std::make_shared<Name>();
    entry->source = name;
    // Lower-casing can change the length of a text, so this copy serves for searching and never
    // for offsets.
    entry->folded = ignorCase ? name.toLower() : name;
    const QStringView view(name);
    bool polyphonic = false;
    for (qsizetype i = 0; i < view.size();) {
        const qsizetype len = characterLength(view, i);
        const QStringView text = view.mid(i, len);
        Character c{i, len, readings.of(firstCodePoint(text))};
        c.chinese = !c.readings.isEmpty();
        if (!c.chinese) {
            // A character without pinyin reads as itself, so that a key can run across both kinds:
            // "ali" matches "A李".
            c.readings.append(ignorCase ? text.toString().toLower() : text.toString());
        } else {
            entry->hasChinese = true;
            polyphonic = polyphonic || polyphones().contains(firstCodePoint(text));
        }
        entry->characters.push_back(std::move(c));
        i += len;
    }
    if (polyphonic) {
        // The reading in the name's context goes first, so that it decides the highlights.
        auto& chars = entry->characters;
        // Goes over the runs of Chinese characters one at a time; any other character ends a run.
        for (size_t i = 0; i < chars.size();) {
            size_t j = i;
            QString run;
            while (j < chars.size() && chars[j].chinese) {
                run.append(view.mid(chars[j].offset, chars[j].length));
                ++j;
            }
            // A single character has no neighbours to decide its reading, so ICU is not asked
            // again.
            if (j > i + 1) {
                const QStringList context = readings.context(run);
                // Syllables can be matched to characters only by position, so a different count
                // makes the whole result useless and the order stays as it was.
                if (context.size() == qsizetype(j - i))
                    for (size_t k = i; k < j; ++k)
                        if (!context.at(qsizetype(k - i)).isEmpty()) {
                            // Removing first avoids a duplicate: "zhong chong" with "chong" from
                            // the context becomes "chong zhong". A reading not yet known is simply
                            // added.
                            chars[k].readings.removeAll(context.at(qsizetype(k - i)));
                            chars[k].readings.prepend(context.at(qsizetype(k - i)));
                        }
            }
            // When the character was not Chinese, j equals i, and without the extra step the loop
            // would stand still.
            i = j > i ? j : i + 1;
        }
    }
    // Bit 0 stands for "a" and bit 25 for "z"; 李, read "li", sets bit 11. Every reading is
    // counted, not just the first, or matchName would turn away names that match by another one.
    for (const Character& c : entry->characters)
        for (const QString& reading : c.readings)
            if (!reading.isEmpty() && reading.front() >= u'a' && reading.front() <= u'z')
                entry->initials |= quint32(1) << (reading.front().unicode() - u'a');
    for (const QChar c : std::as_const(entry->folded))
        if (c >= u'a' && c <= u'z')
            entry->letters |= quint32(1) << (c.unicode() - u'a');
    return entry;
}

// Needs m_mutex. The result shares ownership, so it outlives a later clearing of the cache.
UTPinYinHelper::NamePtr UTPinYinHelper::nameFor(const QString& name, bool ignorCase)
{
    auto& cache = m_names[ignorCase ? 1 : 0];
    const auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    // The whole cache goes at once, which needs no record of what was used last.
    if (cache.size() >= kNameCacheLimit)
        cache.clear();
    NamePtr entry = buildName(*m_readings, name, ignorCase);
    cache.insert(name, entry);
    return entry;
}

const UTPinYinHelper::Name& UTPinYinHelper::cachedName(const QString& name, bool ignorCase)
{
    const auto& cache = m_names[ignorCase ? 1 : 0];
    const auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return **it;
    // The pointer returned here is gone at the end of the line, but the cache owns the entry too.
    // The reference lasts until that cache is cleared, so the caller must keep the lock and ask
    // for no other name meanwhile.
    return *nameFor(name, ignorCase);
}

bool UTPinYinHelper::hasReadingsFor(const QString& name)
{
    std::lock_guard lock(m_mutex);
    // Looks only into the cache that ignores case, the one preloadNames fills, and builds nothing.
    return m_names[1].contains(name);
}

quint32 UTPinYinHelper::letterMask(const QString& name)
{
    return letterMask(name, nullptr);
}

// Collects the letters of all readings of the name: "李a" sets at least the bits of l, i and a,
// which are 2048 + 256 + 1 = 2305. For an empty name `readings` is left untouched.
quint32 UTPinYinHelper::letterMask(const QString& name, PreparedName* readings)
{
    constexpr quint32 kEveryLetter = (quint32(1) << 26) - 1;
    auto add = [](quint32& mask, QStringView text) {
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u >= u'a' && u <= u'z')
                mask |= quint32(1) << (u - u'a');
            else if (u >= u'A' && u <= u'Z')
                mask |= quint32(1) << (u - u'A');
            else if (u >= 0x80)
                mask = kEveryLetter;
        }
    };
    std::lock_guard lock(m_mutex);
    quint32 mask = 0;
    if (name.isEmpty())
        return mask;
    const NamePtr entry = nameFor(name, true);
    if (readings)
        *readings = entry;
    for (const Character& c : entry->characters)
        for (const QString& reading : c.readings) {
            add(mask, reading);
            // No bit can be added any more. `readings` has been filled before the loop, so leaving
            // early loses nothing.
            if (mask == kEveryLetter)
                return mask;
        }
    return mask;
}

void UTPinYinHelper::preloadNames(QStringList names)
{
    names.removeAll(QString());
    if (names.isEmpty())
        return;
    // Raised before the work is queued, so that waiting jobs are counted as well as the running
    // one.
    ++m_preloading;
    DispatchQueue::global().async([this, names = std::move(names)] {
        // Lets one preload run at a time, since they share m_preloadReadings. It is taken before
        // m_mutex; code that takes both must keep this order.
        std::lock_guard worker(m_preloadMutex);
        if (!m_preloadReadings)
            m_preloadReadings = std::make_unique<Readings>();
        // In small batches, so that a search takes the lock between them.
        constexpr qsizetype kBatch = 256;
        {
            // The names just loaded are the ones searched next: older ones make room for them.
            std::lock_guard lock(m_mutex);
            // With 99900 names cached and 200 to load, the sum passes the limit and the cache is
            // emptied first. Names already present are counted twice here, which at worst empties
            // it a little early.
            if (m_names[1].size() + names.size() > kNameCacheLimit)
                m_names[1].clear();
        }
        for (qsizetype at = 0; at < names.size(); at += kBatch) {
            QStringList missing;
            {
                std::lock_guard lock(m_mutex);
                // A list longer than the limit stops here, and the names left over are built when
                // a search asks for them. The break leaves only the loop, so the counter below is
                // still lowered.
                if (m_names[1].size() >= kNameCacheLimit)
                    break;
                for (qsizetype i = at; i < std::min(at + kBatch, names.size()); ++i) {
                    if (!m_names[1].contains(names.at(i)))
                        missing.append(names.at(i));
                }
            }
            std::vector<NamePtr> built;
            built.reserve(size_t(missing.size()));
            // The slow part, done with m_mutex free so that searches go on meanwhile.
            for (const QString& name : std::as_const(missing))
                built.push_back(buildName(*m_preloadReadings, name, true));
            std::lock_guard lock(m_mutex);
            for (qsizetype i = 0; i < missing.size(); ++i) {
                if (m_names[1].size() >= kNameCacheLimit)
                    break;
                // Checked a second time because a search may have built the same name while the
                // lock was free.
                if (!m_names[1].contains(missing.at(i)))
                    m_names[1].insert(missing.at(i), built[size_t(i)]);
            }
        }
        --m_preloading;
    });
}

// Needs m_mutex, because looking up a reading can add to the dictionary. IsIncludeChinese is the
// entry that takes the lock; matchName holds it already and calls this directly.
bool UTPinYinHelper::isChineseText(const QString& text)
{
    const QStringView view(text);
    for (qsizetype i = 0; i < view.size();) {
        const qsizetype len = characterLength(view, i);
        if (!m_readings->of(firstCodePoint(view.mid(i, len))).isEmpty())
            return true;
        i += len;
    }
    return false;
}

bool UTPinYinHelper::IsIncludeChinese(const QString& text)
{
    std::lock_guard lock(m_mutex);
    return isChineseText(text);
}

// The keys are offsets in UTF-16 units, as keyString expects them, and other characters keep their
// case: "A李" gives "A" at 0 and the readings of 李 at 1.
QMap<qsizetype, QStringList> UTPinYinHelper::transStringToPinYins(const QString& text)
{
    std::lock_guard lock(m_mutex);
    QMap<qsizetype, QStringList> map;
    if (text.isEmpty())
        return map;
    for (const Character& c : nameFor(text, false)->characters)
        map.insert(c.offset, c.readings);
    return map;
}

// Returns the indices of the matched characters, or nothing. With `anyStart` off, only `start`
// itself is tried, which must then be a valid index.
std::vector<qsizetype> UTPinYinHelper::matchPath(const std::vector<Character>& characters,
                                                 QStringView key, qsizetype start,
                                                 bool initialsOnly, bool anyStart)
{
    if (key.isEmpty())
        return {};
    const qsizetype last = anyStart ? qsizetype(characters.size()) : start + 1;
    // One unit matches as soon as a reading begins with it, so neither the memo nor the search is
    // needed.
    if (key.size() == 1) {
        // One unit: the first character with a reading that begins with it, whichever the mode.
        const QChar k = key.front();
        for (qsizetype p = start; p < last; ++p)
            for (const QString& r : characters[size_t(p)].readings)
                if (!r.isEmpty() && r.front() == k)
                    return {p};
        return {};
    }
    // One matcher serves all the starts: what follows a state does not depend on where the match
    // began, so a dead end met from one start is not searched again from the next.
    Matcher<std::vector<Character>> matcher(characters, key, m_memo);
    for (qsizetype p = start; p < last; ++p)
        if (matcher.solve(0, p, initialsOnly))
            return matcher.path(p, initialsOnly);
    return {};
}

// Matches the key at one given character, `index` being its offset in the text and not its number.
// The key is compared as it is, without folding its case. The characters found are coloured on the
// object of the last isUser, isGroup or isPhoneUser call.
bool UTPinYinHelper::keyString(const QString& key, const QMap<qsizetype, QStringList>& pinYins,
                               quint64 index, bool matchFirst)
{
    std::lock_guard lock(m_mutex);
    if (key.isEmpty())
        return true;
    std::vector<Character> characters;
    qsizetype start = -1;
    for (auto it = pinYins.constBegin(); it != pinYins.constEnd(); ++it) {
        if (it.key() >= 0 && quint64(it.key()) == index)
            start = qsizetype(characters.size());
        const auto next = std::next(it);
        // The map holds no lengths, so the gap to the next key stands in: keys 0, 1 and 3 give the
        // character at 1 a length of 2.
        const qsizetype length = next == pinYins.constEnd() ? 1 : next.key() - it.key();
        characters.push_back({it.key(), length, it.value(), false});
    }
    // An offset between two characters, or past the text, is not a key of the map and matches
    // nothing.
    if (start < 0)
        return false;
    const auto path = matchPath(characters, key, start, matchFirst, false);
    for (qsizetype i : path)
        colourCurrent({characters[size_t(i)].offset, characters[size_t(i)].length});
    return !path.empty();
}

// Reports matches by pinyin alone: it answers false when the name contains the key as written or
// when the key has Chinese characters, so callers must test for plain text themselves. The tests
// run from cheap to costly, and `colour` is called once for each matched character. Needs m_mutex.
bool UTPinYinHelper::matchName(const QString& name, const QString& key, bool ignorCase,
                               const std::function<void(Range)>& colour, const NamePtr& readings)
{
    // A run of calls with one key folds it once; the case mode is compared too because it changes
    // the folded form.
    if (ignorCase != m_lastIgnorCase || !sameText(key, m_lastRawKey)) {
        m_lastRawKey = key;
        m_lastIgnorCase = ignorCase;
        m_lastFoldedKey = ignorCase ? key.toLower() : key;
    }
    const QString& folded = m_lastFoldedKey;
    if (folded.isEmpty() || name.isEmpty())
        return false;
    // Prepared readings come from letterMask, which ignores case, so they serve only that mode and
    // only the very name they were built from. Otherwise the cache answers.
    const Name& entry = readings && ignorCase && sameText(readings->source, name)
                            ? *readings
                            : cachedName(name, ignorCase);
    if (!entry.hasChinese)
        return false;
    // A match begins where a reading begins with the key's first letter.
    const char16_t lead = folded.front().unicode();
    const bool latinLead = lead >= u'a' && lead <= u'z';
    if (latinLead && !(entry.initials & (quint32(1) << (lead - u'a'))))
        return false;
    // The letter mask spares the text search when the key's first letter does not occur in the
    // name. For "李Lily" and "li" the search succeeds and the answer is false, although 李 reads
    // "li".
    if ((!latinLead || (entry.letters & (quint32(1) << (lead - u'a')))) &&
        entry.folded.contains(folded))
        return false;
    // Callers run one key over whole lists: remember the last key's answer.
    if (!sameText(folded, m_lastKey)) {
        m_lastKey = folded;
        m_lastKeyHasChinese = isChineseText(folded);
    }
    if (m_lastKeyHasChinese)
        return false;
    // Starts at any character and begins with whole readings allowed, so for 张三 both "san" and
    // "zs" are found.
    const auto path = matchPath(entry.characters, folded, 0, false, true);
    for (qsizetype i : path) {
        const Character& c = entry.characters[size_t(i)];
        colour({c.offset, c.length});
    }
    return !path.empty();
}

bool UTPinYinHelper::isUser(const std::shared_ptr<AppUser>& user, const QString& key,
                            bool ignorCase)
{
    std::lock_guard lock(m_mutex);
    // Set before any test, so that colourCurrent refers to this user even when the name does not
    // match; a null user makes later colouring do nothing.
    currentUser = user;
    type = 0;
    if (!user)
        return false;
    return matchName(user->nickName, key, ignorCase, [&](Range r) { highlightStr(user, r); });
}

bool UTPinYinHelper::isUser(const std::shared_ptr<AppUser>& user, const QString& key,
                            bool ignorCase, const PreparedName& readings)
{
    std::lock_guard lock(m_mutex);
    currentUser = user;
    type = 0;
    if (!user)
        return false;
    // Same path as the other overload, but readings kept from letterMask save the cache lookup.
    return matchName(
        user->nickName, key, ignorCase, [&](Range r) { highlightStr(user, r); }, readings);
}

bool UTPinYinHelper::isGroup(const std::shared_ptr<AppGroup>& group, const QString& key,
                             bool ignorCase)
{
    std::lock_guard lock(m_mutex);
    currentGroup = group;
    type = 1;
    if (!group)
        return false;
    return matchName(group->gName, key, ignorCase, [&](Range r) { highlightGroupStr(group, r); });
}

bool UTPinYinHelper::isPhoneUser(const std::shared_ptr<AppPhoneUser>& phoneUser, const QString& key,
                                 bool ignorCase)
{
    std::lock_guard lock(m_mutex);
    currentPhoneUser = phoneUser;
    type = 2;
    if (!phoneUser)
        return false;
    return matchName(phoneUser->name, key, ignorCase,
                     [&](Range r) { highlightPhoneUserStr(phoneUser, r); });
}

bool UTPinYinHelper::isString(const QString& text, const QString& key, bool ignorCase)
{
    std::lock_guard lock(m_mutex);
    // An empty key matches every text here, whereas isUser, isGroup and isPhoneUser answer false
    // to it.
    if (key.isEmpty())
        return true;
    const Qt::CaseSensitivity cs = ignorCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // Must come before matchName, which answers false for a key that stands in the text as
    // written.
    if (text.contains(key, cs))
        return true;
    return matchName(text, key, ignorCase, [](Range) {});
}

namespace {

void addRun(std::optional<AttributedString>& attributed, const QString& plain,
            UTPinYinHelper::Range range)
{
    // The coloured text is created with the first range; the later ranges are added to it, one run
    // for each character.
    if (!attributed)
        attributed = AttributedString(plain);
    attributed->runs.append({range.location, range.length, UTPinYinHelper::highlightColor()});
}

} // namespace

void UTPinYinHelper::highlightStr(const std::shared_ptr<AppUser>& user, Range range)
{
    if (user)
        addRun(user->atributeStr, user->nickName, range);
}

void UTPinYinHelper::highlightGroupStr(const std::shared_ptr<AppGroup>& group, Range range)
{
    if (group)
        addRun(group->atributeStr, group->gName, range);
}

void UTPinYinHelper::highlightPhoneUserStr(const std::shared_ptr<AppPhoneUser>& phoneUser,
                                           Range range)
{
    if (phoneUser)
        addRun(phoneUser->atributeStr, phoneUser->name, range);
}

// `type` names the kind of object set last: 0 for a user, 1 for a group, and 2, which falls under
// default, for a phone contact.
void UTPinYinHelper::colourCurrent(Range range)
{
    switch (type) {
    case 0:
        highlightStr(currentUser, range);
        break;
    case 1:
        highlightGroupStr(currentGroup, range);
        break;
    default:
        highlightPhoneUserStr(currentPhoneUser, range);
        break;
    }
}
