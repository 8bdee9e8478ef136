/*
 * Keeps one process-wide pointer to the panels; it starts null, and replacing it does not delete
 * the old object.
 */
#include "Contact/ContactPanels.h"

namespace {

ContactPanels*& registeredContactPanels()
{
    static ContactPanels* panels = nullptr;
    return panels;
}

} // namespace

ContactPanels::~ContactPanels() = default;

ContactPanels* ContactPanels::shared()
{
    return registeredContactPanels();
}

void ContactPanels::setShared(ContactPanels* panels)
{
    registeredContactPanels() = panels;
}
