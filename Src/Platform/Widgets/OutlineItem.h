#pragma once

#include <QtCore/QHashFunctions>
#include <any>
#include <memory>

// An item of an outline view, as its data source hands it out: a shared record (or any pointer)
// with identity by address. The null item stands for the root.
class OutlineItem
{
public:
    OutlineItem() = default;

    template <class T> static OutlineItem of(const std::shared_ptr<T>& record)
    {
        OutlineItem item;
        item.m_id = record.get();
        if (record)
            item.m_value = record;
        return item;
    }
    static OutlineItem fromPointer(const void* pointer)
    {
        OutlineItem item;
        item.m_id = pointer;
        return item;
    }

    bool isNull() const { return m_id == nullptr; }
    const void* id() const { return m_id; }
    // The record when it was made from a std::shared_ptr<T>, else none.
    template <class T> std::shared_ptr<T> as() const
    {
        const auto* record = std::any_cast<std::shared_ptr<T>>(&m_value);
        return record ? *record : nullptr;
    }
    template <class T> bool is() const { return std::any_cast<std::shared_ptr<T>>(&m_value); }

    bool operator==(const OutlineItem& other) const { return m_id == other.m_id; }

private:
    const void* m_id = nullptr;
    std::any m_value;
};

inline size_t qHash(const OutlineItem& item, size_t seed = 0)
{
    return ::qHash(quintptr(item.id()), seed);
}
