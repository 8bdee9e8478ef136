/*
 * Sets up a file dialog for saving and turns its selection into a local file URL, seeing to it
 * that the name ends in an allowed type.
 */
#include "Platform/Widgets/SavePanel.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>

SavePanel::SavePanel(QObject* parent) : FilePanel(parent) {}

void SavePanel::configure(QFileDialog& dialog)
{
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!nameFieldLabel.isEmpty())
        dialog.setLabelText(QFileDialog::FileName, nameFieldLabel);
    if (!nameFieldStringValue.isEmpty())
        dialog.selectFile(nameFieldStringValue);
    if (!allowedFileTypes.isEmpty())
        dialog.setDefaultSuffix(allowedFileTypes.first());
}

void SavePanel::takeResult(const QFileDialog& dialog)
{
    const QStringList files = dialog.selectedFiles();
    // An empty selection clears the URL of an earlier run.
    if (files.isEmpty()) {
        m_url = QUrl();
        return;
    }
    QString path = files.first();
    const QString suffix = QFileInfo(path).suffix();
    // With png and jpg allowed, "a.JPG" stays, while "a.txt" becomes "a.txt.png".
    if (!allowedFileTypes.isEmpty() && !allowedFileTypes.contains(suffix, Qt::CaseInsensitive))
        path += QLatin1Char('.') + allowedFileTypes.first();
    m_url = QUrl::fromLocalFile(path);
}
