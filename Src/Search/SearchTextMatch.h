#pragma once

#include "Base/Model/AttributedString.h"

#include <QtCore/QString>
#include <memory>
#include <optional>

// The plain part of the global search's matching: a key sought in a name or number without
// regard to case or diacritics, and the found range marked in the search's highlight colour.
namespace SearchTextMatch {

struct Range
{
    qsizetype location = 0;
    qsizetype length = 0;
};

// The first range of `text` (UTF-16 positions) that equals `key` once both are case-folded and
// stripped of combining marks; none for an empty key or text.
std::optional<Range> find(const QString& text, const QString& key);

// `text` with `range` in the highlight colour.
AttributedString highlighted(const QString& text, Range range);

} // namespace SearchTextMatch

class AppGroup;
class AppPhoneUser;
class AppUser;

namespace SearchTextMatch {

// Resets the record's highlight to its plain name, then matches `key` by the name's readings or
// else as plain text; a match leaves the matched characters highlighted.
bool matchUser(const std::shared_ptr<AppUser>& user, const QString& key);
bool matchGroup(const std::shared_ptr<AppGroup>& group, const QString& key);
bool matchPhoneUser(const std::shared_ptr<AppPhoneUser>& phoneUser, const QString& key);
// `key` found in `number`: the number with the found range highlighted, else none.
std::optional<AttributedString> matchNumber(const QString& number, const QString& key);

} // namespace SearchTextMatch
