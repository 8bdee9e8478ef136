/*
 * Streams samples into a WAV file whose final length is not known at the start. Opening writes a
 * header with length 0, each write appends and counts bytes, and closing goes back to write the
 * header again with the real count. The destructor closes too, so a writer that goes out of scope
 * still completes its header.
 */
#include "Base/Tools/NRFileManager/WavFileWriter.h"

#include "Base/Tools/NRFileManager/AudioTranscoder.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QtCore/QFile>

WavFileWriter::WavFileWriter() = default;

WavFileWriter::~WavFileWriter()
{
    close();
}

bool WavFileWriter::open(const QString& path, int sampleRate, int bitsPerSample, int channels)
{
    // Reopening completes the previous file's header before its fields are overwritten.
    close();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        !Paths::keepPrivate(*file)) {
        TLOG_WARN(QStringLiteral("cannot create %1: %2").arg(path, file->errorString()));
        return false;
    }
    m_file = std::move(file);
    m_dataLength = 0;
    m_sampleRate = sampleRate;
    m_bitsPerSample = bitsPerSample;
    m_channels = channels;
    if (!writeHeader()) {
        m_file.reset();
        return false;
    }
    return true;
}

bool WavFileWriter::write(const QByteArray& data)
{
    if (!m_file)
        return false;
    const qint64 written = m_file->write(data);
    // A failed write returns -1 and must not lower the count; a partial one counts the bytes that
    // were accepted.
    if (written > 0)
        m_dataLength += written;
    m_file->flush();
    return written == data.size();
}

void WavFileWriter::close()
{
    if (!m_file)
        return;
    if (m_file->seek(0))
        writeHeader();
    m_file->close();
    m_file.reset();
}

bool WavFileWriter::isOpen() const
{
    return m_file != nullptr;
}

bool WavFileWriter::writeHeader()
{
    // WAV lengths are 32-bit fields. The cap keeps a longer recording from wrapping round to a
    // small number.
    const QByteArray header =
        AudioTranscoder::wavHeader(quint32(qMin<qint64>(m_dataLength, 0xFFFFFFFF - 40)),
                                   m_sampleRate, m_bitsPerSample, m_channels);
    const bool ok = m_file->write(header) == header.size();
    m_file->flush();
    return ok;
}
