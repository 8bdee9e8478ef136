#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>
#include <memory>

class QFile;

// Writes a WAV file as its samples arrive; the header's lengths are fixed when it closes.
class WavFileWriter
{
public:
    WavFileWriter();
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Creates `path` (replacing a file there) with a header of data length 0.
    bool open(const QString& path, int sampleRate, int bitsPerSample, int channels);
    // Appends and flushes, so a reader of the growing file sees the bytes at once.
    bool write(const QByteArray& data);
    void close();

    bool isOpen() const;
    qint64 dataLength() const { return m_dataLength; }

private:
    bool writeHeader();

    std::unique_ptr<QFile> m_file;
    qint64 m_dataLength = 0;
    int m_sampleRate = 0;
    int m_bitsPerSample = 0;
    int m_channels = 0;
};
