/*
 * Loads one Qt translation catalogue and installs it in the application, logging the outcome
 * either way.
 */
#include "Platform/QtTranslations.h"

#include "Platform/Log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLibraryInfo>
#include <QtCore/QTranslator>

namespace QtTranslations {

bool install(QCoreApplication& app, const QString& language)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QString name = QStringLiteral("qtbase_") + language;
    // installTranslator() takes no ownership; the application as parent is what frees it.
    auto* translator = new QTranslator(&app);
    if (!translator->load(name, folder)) {
        // Otherwise the unused translator would stay with the application until it ends.
        delete translator;
        TLOG_WARN(QStringLiteral("no %1 in %2: the standard dialogs speak English (install "
                                 "qt6-translations-l10n)")
                      .arg(name, folder));
        return false;
    }
    app.installTranslator(translator);
    TLOG_INFO(QStringLiteral("standard dialogs in %1 (%2)").arg(language, translator->filePath()));
    return true;
}

} // namespace QtTranslations
