/*
 * Translates the panel's public flags into file dialog settings and turns the dialog's selected
 * paths into local file URLs.
 */
#include "Platform/Widgets/OpenPanel.h"

#include <QtWidgets/QFileDialog>

OpenPanel::OpenPanel(QObject* parent) : FilePanel(parent) {}

void OpenPanel::configure(QFileDialog& dialog)
{
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Folder mode applies only with files switched off; with both allowed, the dialog picks
    // existing files.
    if (canChooseDirectories && !canChooseFiles)
        dialog.setFileMode(QFileDialog::Directory);
    else
        dialog.setFileMode(allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                   : QFileDialog::ExistingFile);
}

void OpenPanel::takeResult(const QFileDialog& dialog)
{
    m_urls.clear();
    for (const QString& file : dialog.selectedFiles())
        m_urls.append(QUrl::fromLocalFile(file));
}
