/*
 * Writes a QVariantMap as a magic number, a version and the QDataStream form of the map, and reads
 * such bytes back with a parser of its own. archivedData first passes the map through readable,
 * which keeps the value types Reader understands. unarchive hands the bytes to Reader, which moves
 * one cursor forward and checks the bytes left before each read. The two sides have to stay in
 * step: a type that readable lets through but variant refuses would make the whole archive
 * unreadable.
 */
#include "Base/Model/KeyedArchive.h"

#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtCore/QMetaType>
#include <QtCore/QtEndian>
#include <cstring>

namespace KeyedArchive {

namespace {
constexpr quint32 kMagic = 0x54534b41; // "TSKA"
constexpr quint32 kVersion = 1;
// Pinned because Reader parses this layout by hand; another stream version could write the same
// values differently.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_4;
// A map inside a map inside the archive is as deep as records go.
constexpr int kMaxDepth = 4;
// QDataStream's length mark for a null QString, as distinct from an empty one of length 0.
constexpr quint32 kNullString = 0xffffffff;

// Reads the QDataStream form of the archive without QVariant::load, which would make whatever
// type the bytes name and trust every count in them.
class Reader
{
public:
    // Keeps a pointer into data without copying, so the QByteArray has to outlive the reader.
    explicit Reader(const QByteArray& data) : m_data(data.constData()), m_left(data.size()) {}

    bool atEnd() const { return m_left == 0; }

    template <typename T> bool number(T& value)
    {
        if (m_left < qsizetype(sizeof(T)))
            return false;
        value = qFromBigEndian<T>(m_data);
        skip(sizeof(T));
        return true;
    }

    bool text(QString& value)
    {
        quint32 bytes = 0;
        if (!number(bytes))
            return false;
        if (bytes == kNullString) {
            value = QString();
            return true;
        }
        // Lengths count bytes and UTF-16 takes two per unit, so an odd length is malformed. "ab"
        // is the length 4 and then 4 bytes, giving 2 units. The check against m_left comes before
        // resize, so a huge length cannot make it allocate.
        if (bytes % 2 != 0 || qsizetype(bytes) > m_left)
            return false;
        value.resize(qsizetype(bytes / 2));
        qFromBigEndian<char16_t>(m_data, value.size(), value.data());
        skip(bytes);
        return true;
    }

    bool map(QVariantMap& values, int depth)
    {
        quint32 count = 0;
        if (!number(count))
            return false;
        // Each entry takes at least a key length, a type and a null flag.
        constexpr qsizetype kSmallestEntry = 4 + 4 + 1;
        // With 20 bytes left at most 20 / 9 = 2 entries fit, so a count of 3 fails before the loop
        // starts.
        if (qsizetype(count) > m_left / kSmallestEntry)
            return false;
        for (quint32 i = 0; i < count; ++i) {
            QString key;
            QVariant value;
            if (!text(key) || !variant(value, depth))
                return false;
            // A repeated key keeps its last value.
            values.insert(key, value);
        }
        return true;
    }

private:
    void skip(qsizetype bytes)
    {
        m_data += bytes;
        m_left -= bytes;
    }

    template <typename T> bool plain(QVariant& value)
    {
        T read{};
        if (!number(read))
            return false;
        value = QVariant::fromValue(read);
        return true;
    }

    bool variant(QVariant& value, int depth)
    {
        quint32 type = 0;
        qint8 isNull = 0;
        // The null flag has to be consumed to reach the payload, but its value is not used.
        if (!number(type) || !number(isNull))
            return false;
        switch (type) {
        case QMetaType::UnknownType:
            value = QVariant();
            return true;
        case QMetaType::Bool: {
            qint8 flag = 0;
            if (!number(flag))
                return false;
            value = QVariant(flag != 0);
            return true;
        }
        case QMetaType::Int:
            return plain<qint32>(value);
        case QMetaType::UInt:
            return plain<quint32>(value);
        case QMetaType::LongLong:
            return plain<qint64>(value);
        case QMetaType::ULongLong:
            return plain<quint64>(value);
        case QMetaType::Double: {
            quint64 bits = 0;
            if (!number(bits))
                return false;
            // The byte order is put right on the integer; memcpy then turns the bits into a double
            // without breaking the aliasing rules.
            double read = 0;
            std::memcpy(&read, &bits, sizeof(read));
            value = QVariant(read);
            return true;
        }
        case QMetaType::QString: {
            QString read;
            if (!text(read))
                return false;
            value = QVariant(read);
            return true;
        }
        case QMetaType::QVariantMap: {
            QVariantMap read;
            // unarchive starts at depth 1, so maps at depths 2, 3 and 4 are read and a fifth level
            // fails the archive. The bound also limits the recursion.
            if (depth >= kMaxDepth || !map(read, depth + 1))
                return false;
            value = QVariant(read);
            return true;
        }
        // The size of an unknown type is unknown too, so the next entry could not be found.
        default:
            return false;
        }
    }

    const char* m_data;
    qsizetype m_left;
};

// The values as the reader knows them: smaller numbers widened to the types it reads, and
// anything else (lists, bytes, dates, maps nested past its depth) left out, so that one odd value
// never makes the whole archive unreadable.
QVariantMap readable(const QVariantMap& values, int depth)
{
    QVariantMap out;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QVariant& value = it.value();
        switch (value.metaType().id()) {
        case QMetaType::UnknownType:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::QString:
            out.insert(it.key(), value);
            break;
        // Widening keeps the value: a short of -5 is stored as the Int -5, which variant can read.
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Short:
            out.insert(it.key(), QVariant(value.toInt()));
            break;
        case QMetaType::UChar:
        case QMetaType::UShort:
            out.insert(it.key(), QVariant(value.toUInt()));
            break;
        case QMetaType::Long:
            out.insert(it.key(), QVariant(value.toLongLong()));
            break;
        case QMetaType::ULong:
            out.insert(it.key(), QVariant(value.toULongLong()));
            break;
        case QMetaType::Float:
            out.insert(it.key(), QVariant(value.toDouble()));
            break;
        case QMetaType::QVariantMap:
            if (depth < kMaxDepth)
                out.insert(it.key(), QVariant(readable(value.toMap(), depth + 1)));
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace

QByteArray archivedData(const QVariantMap& values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    // An empty map still gives 12 bytes (magic, version, count 0), which unarchive returns as an
    // empty map and not as nullopt.
    out << kMagic << kVersion << readable(values, 1);
    return bytes;
}

std::optional<QVariantMap> unarchive(const QByteArray& data)
{
    Reader in(data);
    quint32 magic = 0;
    quint32 version = 0;
    if (!in.number(magic) || !in.number(version) || magic != kMagic || version != kVersion)
        return std::nullopt;
    QVariantMap values;
    // Leftover bytes reject the archive too, and entries read before a failure are dropped with
    // values.
    if (!in.map(values, 1) || !in.atEnd())
        return std::nullopt;
    return values;
}

} // namespace KeyedArchive
