#pragma once

#include <QtCore/QString>

// Writes a zip archive with minizip: files stored flat under their own names, deflated.
class ZipWriter
{
public:
    explicit ZipWriter(const QString& archivePath);
    ~ZipWriter(); // closes an archive left open; the result is then not checked
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // False when the archive can't be created.
    bool open();
    // Adds the file under `entryName`; false when it can't be read or written.
    bool addFile(const QString& filePath, const QString& entryName);
    // False when the archive can't be finished.
    bool close();

private:
    const QString m_path;
    void* m_zip = nullptr;
};
