/*
 * Writes deflated zip archives through minizip's streaming calls. The order is open, then one
 * addFile per file, then close; addFile and close return false while no archive is open. One
 * minizip handle carries the state between calls, and it is null whenever nothing is open.
 */
#include "Base/Tools/Log/ZipWriter.h"
#include "Platform/Paths.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <minizip/zip.h>

ZipWriter::ZipWriter(const QString& archivePath) : m_path(archivePath) {}

ZipWriter::~ZipWriter()
{
    if (m_zip)
        zipClose(static_cast<zipFile>(m_zip), nullptr);
}

bool ZipWriter::open()
{
    if (m_zip)
        return true;
    // The archive holds the log: the file is made private before the writer opens it.
    if (!Paths::makePrivateFile(m_path))
        return false;
    // APPEND_STATUS_CREATE starts a new archive, so whatever the file at this path held is
    // replaced.
    m_zip = zipOpen64(QFile::encodeName(m_path).constData(), APPEND_STATUS_CREATE);
    return m_zip != nullptr;
}

bool ZipWriter::addFile(const QString& filePath, const QString& entryName)
{
    if (!m_zip)
        return false;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;

    zip_fileinfo info{};
    const QDateTime modified = QFileInfo(file).lastModified();
    info.tmz_date.tm_sec = uInt(modified.time().second());
    info.tmz_date.tm_min = uInt(modified.time().minute());
    info.tmz_date.tm_hour = uInt(modified.time().hour());
    info.tmz_date.tm_mday = uInt(modified.date().day());
    // minizip counts months from 0, so January is 0 and December 11, while the year goes in whole.
    info.tmz_date.tm_mon = uInt(modified.date().month() - 1);
    info.tmz_date.tm_year = uInt(modified.date().year());

    // Bit 11 of the general-purpose flags: the entry name is UTF-8.
    const QByteArray name = entryName.toUtf8();
    auto* zip = static_cast<zipFile>(m_zip);
    // The negative window size asks for raw deflate, the form zip entries use; the last argument
    // turns on zip64 sizes.
    if (zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, nullptr, 0, 0, 1 << 11, 1) != ZIP_OK)
        return false;
    bool ok = true;
    char buffer[64 * 1024];
    qint64 read = 0;
    while (ok && (read = file.read(buffer, sizeof buffer)) > 0)
        ok = zipWriteInFileInZip(zip, buffer, unsigned(read)) == ZIP_OK;
    if (read < 0)
        ok = false;
    // The entry is closed first, even after a failed read or write, so that the archive has no
    // entry left open.
    return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

bool ZipWriter::close()
{
    if (!m_zip)
        return false;
    const int result = zipClose(static_cast<zipFile>(m_zip), nullptr);
    // Cleared whatever the result, so that the destructor doesn't close the handle a second time.
    m_zip = nullptr;
    return result == ZIP_OK;
}
