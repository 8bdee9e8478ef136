/*
 * Keeps a list of entries beside one organisation; the getters hand out copies of the Qt list, so
 * changing a returned list leaves the group as it was.
 */
#include "Base/Tools/GroupData.h"

#include "Base/Model/AppOrganization.h"

GroupData::GroupData(const std::shared_ptr<AppOrganization>& organization) : org(organization) {}

QString GroupData::title() const
{
    return org ? org->orgName : QString();
}

void GroupData::addRemeber(const QVariant& entry)
{
    m_children.append(entry);
}

bool GroupData::isContainRemeber() const
{
    return !m_children.isEmpty();
}

qsizetype GroupData::getRemeberCount() const
{
    return m_children.size();
}

QVariantList GroupData::getRemberArray() const
{
    return m_children;
}

QVariantList GroupData::children() const
{
    return m_children;
}

// Replaces the whole list, entries from addRemeber() included.
void GroupData::setChild(const QVariantList& entries)
{
    m_children = entries;
}
