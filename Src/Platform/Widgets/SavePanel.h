#pragma once

#include "Platform/Widgets/FilePanel.h"

// Asks where to save one file.
class SavePanel : public FilePanel
{
    Q_OBJECT
public:
    explicit SavePanel(QObject* parent = nullptr);

    QString nameFieldLabel;
    QString nameFieldStringValue;

    // The chosen file; with allowed types, a name without one of them gets the first.
    QUrl URL() const { return m_url; }

protected:
    void configure(QFileDialog& dialog) override;
    void takeResult(const QFileDialog& dialog) override;

private:
    QUrl m_url;
};
