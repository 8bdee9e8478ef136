#pragma once

#include "Contact/ContactPanels.h"

#include <QtCore/QPointer>

class PersonInfoViewController;

// What the contacts tab's information pane borrows from the profile windows: a person card of its
// own, apart from the card window's, so that showing a person in one leaves the other as it was,
// and the contacts-side group page.
class PersonCardPanels : public ContactPanels
{
public:
    // Registers the panels with the contacts tab, at start-up.
    static void install();

    QWidget* personCard() override;
    void refreshUserInfo(const QVariant& user) override;
    QWidget* makeGroupPage(QWidget* parent) override;
    void refreshGroup(QWidget* page, const std::shared_ptr<AppGroup>& group) override;

    // The pane's card, once the pane asked for it.
    PersonInfoViewController* card() const;

private:
    QPointer<PersonInfoViewController> m_card;
};
