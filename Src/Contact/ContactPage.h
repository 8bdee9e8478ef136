#pragma once

// A page of the contacts tab's left column.
class ContactPage
{
public:
    virtual ~ContactPage() = default;
    // Shows the page's rows again (after a forced sign-out and a new sign-in).
    virtual void reloadData() = 0;
    // Forgets the row the last account chose, before the next account sees the page.
    virtual void forgetSelection() = 0;
};
