#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <utility>

struct URegularExpression;

// A compiled ICU regular expression (case-sensitive, not multi-line), for one thread at a time.
class IcuPattern
{
public:
    explicit IcuPattern(const char16_t* pattern);
    ~IcuPattern();
    IcuPattern(const IcuPattern&) = delete;
    IcuPattern& operator=(const IcuPattern&) = delete;

    bool isValid() const { return m_regex != nullptr; }
    // Every non-overlapping match, left to right, as UTF-16 start and length.
    QList<std::pair<qsizetype, qsizetype>> allMatches(const QString& text) const;

private:
    URegularExpression* m_regex = nullptr;
};
