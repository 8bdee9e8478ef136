/*
 * Reads that give an empty optional where an index falls outside the list, and copies that leave
 * the caller's list as it was. The copying functions take a QList copy, pass it to the in-place
 * edits of NSMutableArrayExtension and return the result; QList shares its data until written to,
 * so the edit detaches the copy and the source keeps its order.
 */
#pragma once

#include "Base/Category/NSMutableArray+Extension.h"

// Bounds-safe reads and copies of a list.
namespace NSArrayExtension {

template <typename T> std::optional<T> objectOrNilAtIndex(const QList<T>& list, qsizetype index)
{
    if (index < 0 || index >= list.size())
        return std::nullopt;
    return list.at(index);
}

template <typename T> std::optional<T> firstObject(const QList<T>& list)
{
    return objectOrNilAtIndex(list, 0);
}

template <typename T>
std::optional<T> randomObject(const QList<T>& list,
                              QRandomGenerator* random = QRandomGenerator::global())
{
    // The modulo below would divide by zero for an empty list.
    if (list.isEmpty())
        return std::nullopt;
    return list.at(qsizetype(random->generate() % quint32(list.size())));
}

template <typename T>
QList<T> shuffledArray(const QList<T>& list, QRandomGenerator* random = QRandomGenerator::global())
{
    QList<T> copy = list;
    NSMutableArrayExtension::shuffle(copy, random);
    return copy;
}

template <typename T> QList<T> reverseedArray(const QList<T>& list)
{
    QList<T> copy = list;
    NSMutableArrayExtension::reverse(copy);
    return copy;
}

template <typename T> QList<T> uniqueArray(const QList<T>& list)
{
    QList<T> copy = list;
    NSMutableArrayExtension::unique(copy);
    return copy;
}

template <typename T> QList<T> fastestAddToArray(const QList<T>& list)
{
    // Appending one by one gives the result its own storage instead of sharing the source's.
    QList<T> copy;
    copy.reserve(list.size());
    for (const T& element : list)
        copy.append(element);
    return copy;
}

} // namespace NSArrayExtension
