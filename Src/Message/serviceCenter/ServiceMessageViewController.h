#pragma once

#include "Message/Main/Controller/ChatBaseMessageViewController.h"
#include "Platform/Signal.h"

// The message list of a service account's conversation: the base list with the one-to-one
// view model, pulled past its top as "service". The one-to-one model hears only people's
// messages, so the list hands it the service account's own as they are stored.
class ServiceMessageViewController : public ChatBaseMessageViewController
{
    Q_OBJECT
public:
    static constexpr int kContinueLoadMs = 3000;

    explicit ServiceMessageViewController(QWidget* parent = nullptr);
    ~ServiceMessageViewController() override;

    void loadData(const AppUserPtr& user) override;
    void updataInsertData(const Notification& note);
    void continueLoad();

private:
    quint64 m_pullObserver = 0;
    Disposable m_serviceMessages;
    Disposable m_serviceCopies;
};
