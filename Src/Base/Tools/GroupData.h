/*
 * Pairs a shared organisation with an ordered list of variant entries, read and replaced through
 * the methods below.
 */
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <memory>

class AppOrganization;

// One organisation with a list of entries.
class GroupData
{
public:
    explicit GroupData(const std::shared_ptr<AppOrganization>& organization);

    QString title() const;
    void addRemeber(const QVariant& entry);
    bool isContainRemeber() const;
    qsizetype getRemeberCount() const;
    QVariantList getRemberArray() const;
    QVariantList children() const;
    void setChild(const QVariantList& entries);

    // May be null; title() then gives an empty string.
    std::shared_ptr<AppOrganization> org;

private:
    QVariantList m_children;
};
