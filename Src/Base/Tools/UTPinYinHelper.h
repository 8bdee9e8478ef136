#pragma once

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AppUser;
class AppGroup;
class AppPhoneUser;

// Tells whether a Latin search key matches a name by the Mandarin readings of its characters
// (whole readings, initials, or whole readings followed by initials) and colours the matched
// characters in the record's highlight text. Readings come from ICU's Han-Latin transliteration
// (in the name's context first) and a small table of further readings of common polyphones.
class UTPinYinHelper
{
public:
    struct Range
    {
        qsizetype location = 0;
        qsizetype length = 0;
    };

    // A name's readings as a case-blind search reads them (letterMask, isUser with ignorCase).
    struct Name;
    using PreparedName = std::shared_ptr<const Name>;

    static UTPinYinHelper& sharedPinYinHelper();
    UTPinYinHelper(const UTPinYinHelper&) = delete;
    UTPinYinHelper& operator=(const UTPinYinHelper&) = delete;
    ~UTPinYinHelper();

    bool isUser(const std::shared_ptr<AppUser>& user, const QString& key, bool ignorCase);
    // The same with the readings of the user's name kept from letterMask, so that a search over a
    // whole directory looks up none by name; readings of another name than his are not used.
    bool isUser(const std::shared_ptr<AppUser>& user, const QString& key, bool ignorCase,
                const PreparedName& readings);
    bool isGroup(const std::shared_ptr<AppGroup>& group, const QString& key, bool ignorCase);
    bool isPhoneUser(const std::shared_ptr<AppPhoneUser>& phoneUser, const QString& key,
                     bool ignorCase);
    // Also true for an empty key or one found literally in the text.
    bool isString(const QString& text, const QString& key, bool ignorCase);

    bool IsIncludeChinese(const QString& text);
    // Readings of each character under the UTF-16 offset at which it starts; empty for empty text.
    QMap<qsizetype, QStringList> transStringToPinYins(const QString& text);
    // The continuation step from the character at `index` (a UTF-16 offset of the map); colours the
    // characters of a successful path in the current record.
    bool keyString(const QString& key, const QMap<qsizetype, QStringList>& pinYins, quint64 index,
                   bool matchFirst);

    void highlightStr(const std::shared_ptr<AppUser>& user, Range range);
    void highlightGroupStr(const std::shared_ptr<AppGroup>& group, Range range);
    void highlightPhoneUserStr(const std::shared_ptr<AppPhoneUser>& phoneUser, Range range);

    static quint32 highlightColor();

    // The readings of a character, empty when it is not Chinese (cached).
    QStringList readingsOf(char32_t character);

    // Reads the names' readings on a background queue, ahead of the first search over them (the
    // transliteration is what a first search would wait for). A search that comes first reads
    // what it needs itself, with the same result.
    void preloadNames(QStringList names);
    // True while preloads are still being read.
    bool isPreloading() const { return m_preloading.load() > 0; }
    // True when a search over this name (case ignored, as the callers search) needs no reading.
    bool hasReadingsFor(const QString& name);
    // The letters a key may draw on to match this name, case ignored (isUser with ignorCase, or the
    // name's own text): bit n for the letter 'a' + n in the name or in any reading of its
    // characters, every bit when a character is another letter that might fold to one of them. A
    // key holding a letter outside the mask matches neither way.
    quint32 letterMask(const QString& name);
    // The same, handing back the readings read for it (see isUser).
    quint32 letterMask(const QString& name, PreparedName* readings);

    std::shared_ptr<AppUser> currentUser;
    std::shared_ptr<AppGroup> currentGroup;
    std::shared_ptr<AppPhoneUser> currentPhoneUser;
    quint64 type = 0;

private:
    struct Character
    {
        qsizetype offset = 0;
        qsizetype length = 0;
        QStringList readings;
        bool chinese = false;
    };

public:
    struct Name
    {
        QString source;
        QString folded;
        bool hasChinese = false;
        // Bit n: some character has a reading that begins with the letter 'a' + n.
        quint32 initials = 0;
        // Bit n: the letter 'a' + n is in `folded`.
        quint32 letters = 0;
        std::vector<Character> characters;
    };

private:
    using NamePtr = PreparedName;

    // One transliterator with the character readings it found; one thread at a time.
    struct Readings;

    UTPinYinHelper();
    NamePtr nameFor(const QString& name, bool ignorCase);
    // The same, held by the cache until the next name is looked up.
    const Name& cachedName(const QString& name, bool ignorCase);
    static NamePtr buildName(Readings& readings, const QString& name, bool ignorCase);
    bool isChineseText(const QString& text);
    bool matchName(const QString& name, const QString& key, bool ignorCase,
                   const std::function<void(Range)>& colour, const NamePtr& readings = {});
    // Indexes of the characters a match colours, or empty when the key does not match.
    std::vector<qsizetype> matchPath(const std::vector<Character>& characters, QStringView key,
                                     qsizetype start, bool initialsOnly, bool anyStart);
    void colourCurrent(Range range);

    std::recursive_mutex m_mutex;
    // The searches' own, under m_mutex; the table of character readings is its `pinYinDict`.
    std::unique_ptr<Readings> m_readings;
    // The preloads', under m_preloadMutex, so that a search never waits for a preload's reading.
    std::mutex m_preloadMutex;
    std::unique_ptr<Readings> m_preloadReadings;
    std::atomic<int> m_preloading{0};
    QHash<QString, NamePtr> m_names[2];
    std::vector<quint8> m_memo;
    QString m_lastRawKey;
    QString m_lastFoldedKey;
    bool m_lastIgnorCase = false;
    QString m_lastKey;
    bool m_lastKeyHasChinese = false;
};
