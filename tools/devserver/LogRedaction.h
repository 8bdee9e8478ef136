#pragma once

#include <QtCore/QString>

// What the --log file gets of a report line: the secrets of the stanzas in it replaced with
// "***" (elements and attributes named for a secret, the values of a form field named for one,
// and the values of such columns in every row of a table).
namespace LogRedaction {

bool isSecretName(const QString& name);
QString masked(QString line);

} // namespace LogRedaction
