/*
 * Declares a file panel whose flags shape the dialog when configure runs, and whose URLs hold what
 * takeResult last read from it.
 */
#pragma once

#include "Platform/Widgets/FilePanel.h"

#include <QtCore/QList>

// Asks for files or folders to open.
class OpenPanel : public FilePanel
{
    Q_OBJECT
public:
    explicit OpenPanel(QObject* parent = nullptr);

    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;

    QList<QUrl> URLs() const { return m_urls; }

protected:
    void configure(QFileDialog& dialog) override;
    void takeResult(const QFileDialog& dialog) override;

private:
    QList<QUrl> m_urls;
};
