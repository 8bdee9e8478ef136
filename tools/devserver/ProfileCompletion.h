#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// The check of an "improve-profile" modification: the exact columns the client writes, a row of
// as many values, the session's own profile named twice, and every value in the form the
// client's own checks allow. Returns why it is refused, or an empty text when it is taken.
namespace ProfileCompletion {

inline const QString Columns =
    QStringLiteral("profile-id,user-name,name,sex,birthday,address,hometown,school");

QString refusal(const QStringList& header, const QStringList& values, const QString& own);

} // namespace ProfileCompletion
