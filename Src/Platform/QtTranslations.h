#pragma once

#include <QtCore/QString>

class QCoreApplication;

// Qt's own texts (the file panels' labels and buttons, standard buttons, text fields' context
// menus) in the interface's language, from the translations Qt installs (Debian's
// qt6-translations-l10n).
namespace QtTranslations {

inline constexpr const char* kInterfaceLanguage = "zh_CN";

// Loads "qtbase_<language>" from Qt's translations folder into the application, which keeps it;
// false, with a warning in the log, when those translations are not installed.
bool install(QCoreApplication& app,
             const QString& language = QString::fromLatin1(kInterfaceLanguage));

} // namespace QtTranslations
