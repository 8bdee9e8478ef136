/*
 * Hands the given bytes back unchanged, as an implicitly shared QByteArray.
 */
#pragma once

#include <QtCore/QByteArray>

namespace NSDataExtension {

inline QByteArray formatWithData(const QByteArray& data)
{
    return data;
}

} // namespace NSDataExtension
