/*
 * Compiles an ICU regular expression once and runs it over whole texts. ICU keeps the current text
 * and search position inside the compiled object, so even the const allMatches() changes state. A
 * pattern that fails to compile is logged and then matches nothing.
 */
#include "IcuPattern.h"

#include "Platform/Log.h"

#include <unicode/uregex.h>

IcuPattern::IcuPattern(const char16_t* pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    m_regex = uregex_open(reinterpret_cast<const UChar*>(pattern), -1, 0, &parseError, &status);
    if (U_FAILURE(status)) {
        TLOG_ERROR(QStringLiteral("bad pattern: ") + QString::fromUtf16(pattern));
        if (m_regex)
            uregex_close(m_regex);
        m_regex = nullptr;
    }
}

IcuPattern::~IcuPattern()
{
    if (m_regex)
        uregex_close(m_regex);
}

QList<std::pair<qsizetype, qsizetype>> IcuPattern::allMatches(const QString& text) const
{
    QList<std::pair<qsizetype, qsizetype>> matches;
    if (!m_regex || text.isEmpty())
        return matches;
    UErrorCode status = U_ZERO_ERROR;
    // ICU keeps a pointer to these characters, not a copy; setting the text also restarts the
    // search at its beginning.
    uregex_setText(m_regex, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()),
                   &status);
    while (U_SUCCESS(status) && uregex_findNext(m_regex, &status)) {
        const int32_t start = uregex_start(m_regex, 0, &status);
        const int32_t end = uregex_end(m_regex, 0, &status);
        if (U_FAILURE(status))
            break;
        // Empty matches are dropped; a match from 2 to 6 is stored as {2, 4}.
        if (end > start)
            matches.append({start, end - start});
    }
    // The text is the caller's: drop the reference before it goes away.
    status = U_ZERO_ERROR;
    static const UChar empty[] = {0};
    uregex_setText(m_regex, empty, 0, &status);
    return matches;
}
