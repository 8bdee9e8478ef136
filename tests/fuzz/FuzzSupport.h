#pragma once

#include <QtCore/QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// FuzzSupport.cpp gives every target the same start: an application object, its files below a
// scratch folder and no D-Bus, so that nothing a target starts reaches the user's account,
// keyring or session.

// The fuzzer's input as bytes, without a copy.
inline QByteArray fuzzBytes(const uint8_t* data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}
