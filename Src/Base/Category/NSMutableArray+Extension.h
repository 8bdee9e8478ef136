/*
 * Edits a QList in place and reports the outcome: the object concerned on success, an empty
 * optional when the edit is refused, with the list then unchanged. The helpers in detail decide at
 * compile time what counts as present and equal for the element type, and the edits build on them.
 * push with pop works at the back as a stack; enqueue inserts at the front and dequeue takes from
 * the back, which makes a queue. Nothing here locks, so a list shared between threads needs its
 * own protection.
 */
#pragma once

#include <QtCore/QList>
#include <QtCore/QRandomGenerator>
#include <QtCore/QVariant>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Safe edits of a list in place. "Present" means a non-null pointer, a valid QVariant, or any other
// value; equal elements compare their pointees where those define ==, identical ones their address.
namespace NSMutableArrayExtension {

namespace detail {

// Recognises shared pointers at compile time and gives access to the pointee type, which isEqual
// needs to choose its comparison.
template <typename T> struct IsSharedPtr : std::false_type
{
};
template <typename U> struct IsSharedPtr<std::shared_ptr<U>> : std::true_type
{
    using Element = U;
};

// Tests whether == compiles for the pointee, so that types without it fall back to comparing
// addresses instead of failing to build.
template <typename U>
concept EqualityComparable = requires(const U& a, const U& b)
{
    {
        a == b
        } -> std::convertible_to<bool>;
};

template <typename T> bool isPresent(const T& value)
{
    if constexpr (IsSharedPtr<T>::value || std::is_pointer_v<T>)
        return value != nullptr;
    else if constexpr (std::is_same_v<T, QVariant>)
        return value.isValid();
    else
        return true;
}

template <typename T> bool isEqual(const T& a, const T& b)
{
    if constexpr (IsSharedPtr<T>::value) {
        if constexpr (EqualityComparable<typename IsSharedPtr<T>::Element>) {
            // Both must be non-null before they are dereferenced; the address test comes first and
            // spares the deep comparison. With one null, the line after the block compares
            // pointers, so two nulls are equal.
            if (a && b)
                return a == b || *a == *b;
        }
        return a == b;
    } else {
        return a == b;
    }
}

// Differs from isEqual only for shared pointers, where it stops at the address; for plain values
// both use the type's own ==.
template <typename T> bool isIdentical(const T& a, const T& b)
{
    return a == b;
}

} // namespace detail

template <typename T>
std::optional<T> replaceObjectOrNilAtIndex(QList<T>& list, qsizetype index, const T& object)
{
    if (!detail::isPresent(object) || index < 0 || index >= list.size())
        return std::nullopt;
    list[index] = object;
    return object;
}

template <typename T> std::optional<T> addObjectIfNotNil(QList<T>& list, const T& object)
{
    if (!detail::isPresent(object))
        return std::nullopt;
    list.append(object);
    return object;
}

template <typename T> std::optional<T> addNonEqualObjectIfNotNil(QList<T>& list, const T& object)
{
    if (!detail::isPresent(object))
        return std::nullopt;
    for (const T& element : list)
        if (detail::isEqual(element, object))
            return std::nullopt;
    list.append(object);
    return object;
}

template <typename T>
std::optional<T> addNonIdenticalObjectIfNotNil(QList<T>& list, const T& object)
{
    if (!detail::isPresent(object))
        return std::nullopt;
    for (const T& element : list)
        if (detail::isIdentical(element, object))
            return std::nullopt;
    list.append(object);
    return object;
}

template <typename T>
std::optional<T> insertObjectAtIndexIfNotNil(QList<T>& list, const T& object, qsizetype index)
{
    // An index equal to the size is allowed and appends, unlike in replaceObjectOrNilAtIndex.
    if (!detail::isPresent(object) || index < 0 || index > list.size())
        return std::nullopt;
    list.insert(index, object);
    return object;
}

template <typename T>
std::optional<T> moveObjectAthIndex(QList<T>& list, qsizetype from, qsizetype to)
{
    if (from == to || from < 0 || to < 0 || from >= list.size() || to >= list.size())
        return std::nullopt;
    // `to` is the final position, counted after the removal: moving 0 to 2 in [a, b, c, d] gives
    // [b, c, a, d]. No correction for the shift is needed, and the last index is still valid
    // because inserting at the size appends.
    T moved = list.takeAt(from);
    list.insert(to, moved);
    return moved;
}

template <typename T> std::optional<T> removeFirstObject(QList<T>& list)
{
    if (list.isEmpty())
        return std::nullopt;
    return list.takeFirst();
}

// Every permutation equally likely: rejection sampling against the next power of two.
template <typename T>
void shuffle(QList<T>& list, QRandomGenerator* random = QRandomGenerator::global())
{
    // Works from the back: each round picks one of the first i elements and fixes it at i - 1,
    // where later rounds no longer touch it.
    for (qsizetype i = list.size(); i >= 2; --i) {
        // m becomes the smallest power of two not below i. For i = 5 it is 8, and draws of 5, 6 or
        // 7 are repeated; taking the number modulo 5 directly would favour some positions, as 2^32
        // is no multiple of 5.
        quint32 m = 2;
        while (m < quint32(i))
            m <<= 1;
        quint32 r;
        do {
            r = random->generate() % m;
        } while (r >= quint32(i));
        list.swapItemsAt(i - 1, qsizetype(r));
    }
}

template <typename T> void reverse(QList<T>& list)
{
    const qsizetype n = list.size();
    // Stops halfway, since going on would swap the pairs back; the middle of an odd length stays
    // in place.
    for (qsizetype i = 0; i < n / 2; ++i)
        list.swapItemsAt(i, n - 1 - i);
}

// Keeps the first of equal elements and the order of the rest. Elements need only ==, neither hash
// nor ordering, so the cost grows with the square of the length when few repeat.
template <typename T> void unique(QList<T>& list)
{
    QList<T> kept;
    kept.reserve(list.size());
    for (const T& element : std::as_const(list)) {
        bool seen = false;
        for (const T& k : std::as_const(kept))
            if (detail::isEqual(k, element)) {
                seen = true;
                break;
            }
        if (!seen)
            kept.append(element);
    }
    list = std::move(kept);
}

// Refuses an object equal to one already anywhere in the list, so a stack filled this way holds no
// duplicates; enqueue makes no such check.
template <typename T> std::optional<T> push(QList<T>& list, const T& object)
{
    return addNonEqualObjectIfNotNil(list, object);
}

template <typename T> std::optional<T> pop(QList<T>& list)
{
    if (list.isEmpty())
        return std::nullopt;
    return list.takeLast();
}

template <typename T> std::optional<T> enqueue(QList<T>& list, const T& object)
{
    return insertObjectAtIndexIfNotNil(list, object, 0);
}

template <typename T> std::optional<T> dequeue(QList<T>& list)
{
    return pop(list);
}

} // namespace NSMutableArrayExtension
