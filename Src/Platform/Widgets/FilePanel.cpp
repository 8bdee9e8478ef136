/*
 * Runs a QFileDialog for the panels derived from this class. makeDialog() applies the shared
 * settings and then lets the subclass adjust them through configure(); after an accepted choice
 * the folder is stored in UserDefaults and the subclass reads its result through takeResult(). The
 * stored folder is where a later panel opens when it has no usable directoryURL. The fields must
 * therefore be set before the panel is shown.
 */
#include "Platform/Widgets/FilePanel.h"

#include "Platform/UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>

namespace {

// The folder a choice leaves to start from next time: a chosen folder itself, else the folder
// that holds the chosen file.
void rememberDirectory(const QFileDialog& dialog)
{
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return;
    // Choosing /home/u/a.png stores /home/u. A file about to be saved need not exist yet: it is
    // then no directory, and its parent is taken.
    const QFileInfo info(chosen.first());
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (QFileInfo(folder).isDir())
        UserDefaults::standard().setValue(FilePanel::lastDirectoryKey(), folder);
}

} // namespace

FilePanel::FilePanel(QObject* parent) : QObject(parent) {}

FilePanel::~FilePanel()
{
    if (m_dialog)
        m_dialog->deleteLater();
}

QFileDialog* FilePanel::dialog() const
{
    return m_dialog;
}

QString FilePanel::nameFilter(const QStringList& types)
{
    QStringList patterns;
    for (const QString& type : types) {
        QString clean = type;
        // Just one leading dot is dropped, so "jpg" and ".jpg" both give "*.jpg", and ".tar.gz"
        // gives "*.tar.gz". An empty type or a lone "." adds no pattern.
        if (clean.startsWith(QLatin1Char('.')))
            clean.remove(0, 1);
        if (!clean.isEmpty())
            patterns.append(QStringLiteral("*.") + clean);
    }
    return patterns.join(QLatin1Char(' '));
}

QString FilePanel::lastDirectoryKey()
{
    return QStringLiteral("FilePanelLastDirectory");
}

QString FilePanel::startDirectory()
{
    const QString last = UserDefaults::standard().stringForKey(lastDirectoryKey());
    // The remembered folder may have been deleted or unmounted since, so it is checked again at
    // each use.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QDir::homePath();
}

QFileDialog* FilePanel::makeDialog(QWidget* parent)
{
    auto* dialog = new QFileDialog(parent);
    // The portable dialog, so that labels, filters and modality behave alike on every desktop.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    if (!message.isEmpty())
        dialog->setWindowTitle(message);
    if (!prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, prompt);
    const QString filter = nameFilter(allowedFileTypes);
    if (!filter.isEmpty())
        dialog->setNameFilter(filter);
    if (directoryURL.isLocalFile() && QFileInfo(directoryURL.toLocalFile()).isDir())
        dialog->setDirectory(directoryURL.toLocalFile());
    else
        dialog->setDirectory(startDirectory());
    // Runs after the shared settings, so a subclass can override any of them.
    configure(*dialog);
    m_dialog = dialog;
    return dialog;
}

void FilePanel::beginSheetModalForWindow(QWidget* window,
                                         std::function<void(int)> completionHandler)
{
    QFileDialog* dialog = makeDialog(window);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The connection belongs to the dialog, not to the panel, so the lambda checks that the panel
    // still exists before using it. The handler is called either way.
    QPointer<FilePanel> self(this);
    connect(dialog, &QDialog::finished, dialog,
            [self, dialog, handler = std::move(completionHandler)](int result) {
                const bool ok = result == QDialog::Accepted;
                if (ok)
                    rememberDirectory(*dialog);
                // The result is taken before the handler runs, so the handler can already read the
                // subclass's chosen files.
                if (ok && self)
                    self->takeResult(*dialog);
                if (handler)
                    handler(ok ? ModalResponseOK : ModalResponseCancel);
            });
    dialog->open();
}

int FilePanel::runModal()
{
    QFileDialog* dialog = makeDialog(nullptr);
    const bool ok = dialog->exec() == QDialog::Accepted;
    if (ok) {
        rememberDirectory(*dialog);
        takeResult(*dialog);
    }
    // No WA_DeleteOnClose is set on this path, so the dialog outlives exec() long enough to be
    // read and is released here.
    dialog->deleteLater();
    return ok ? ModalResponseOK : ModalResponseCancel;
}
