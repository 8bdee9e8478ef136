// ctest-label: ui
#include "Platform/QtTranslations.h"

#include <QtCore/QFile>
#include <QtCore/QLibraryInfo>
#include <QtCore/QTranslator>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

namespace {

// Takes the translators a test installed out of the application again.
struct TranslatorsGuard
{
    // Only translators that are children of the application are found. The loop walks a separate
    // list, so deleting them does not disturb it.
    ~TranslatorsGuard()
    {
        const QList<QTranslator*> all = qApp->findChildren<QTranslator*>();
        for (QTranslator* translator : all) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
};

// The file panels speak the interface's language: their labels and buttons come from Qt's own
// translations, which the program loads at start.
TEST(QtTranslationsTest, FilePanelsSpeakTheInterfacesLanguage)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(folder + QStringLiteral("/qtbase_zh_CN.qm")))
        GTEST_SKIP() << "qt6-translations-l10n is not installed (no qtbase_zh_CN.qm in "
                     << folder.toStdString() << ")";
    // Declared before install() so that a failed assertion also takes the translators out; left in
    // place, they would break the next test, which expects none.
    const TranslatorsGuard guard;
    ASSERT_TRUE(QtTranslations::install(*qApp));

    QFileDialog dialog;
    // A native panel would bring the desktop's own labels, which say nothing about the
    // translations loaded here.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const struct
    {
        QFileDialog::DialogLabel label;
        const char* english;
    } labels[] = {{QFileDialog::LookIn, "Look in:"},
                  {QFileDialog::FileName, "File &name:"},
                  {QFileDialog::Accept, "&Open"},
                  {QFileDialog::Reject, "Cancel"}};
    for (const auto& l : labels) {
        const QString text = dialog.labelText(l.label);
        EXPECT_FALSE(text.isEmpty()) << l.english;
        EXPECT_NE(text, QString::fromLatin1(l.english));
        // The second comparison ignores the mnemonic mark; otherwise "Open" against "&Open" would
        // pass as a translation.
        EXPECT_NE(QString(text).remove(QLatin1Char('&')),
                  QString::fromLatin1(l.english).remove(QLatin1Char('&')));
    }
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
}

TEST(QtTranslationsTest, AMissingLanguageIsReportedAndChangesNothing)
{
    const TranslatorsGuard guard;
    EXPECT_FALSE(QtTranslations::install(*qApp, QStringLiteral("xx_XX")));
    // A failed install must not leave a translator behind, not even an empty one.
    EXPECT_TRUE(qApp->findChildren<QTranslator*>().isEmpty());
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    // The button may read "Cancel" or "&Cancel", so the mark is removed before comparing.
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
              QStringLiteral("Cancel"));
}

} // namespace
