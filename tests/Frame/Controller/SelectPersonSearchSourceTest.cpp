// ctest-label: ui
#include "Frame/Controller/SetGroupFixture.h"

#include "Base/Views/WindowOpeners.h"
#include "Frame/Controller/SelectPersonViewController.h"
#include "Frame/Controller/SelectPersonWindowController.h"

#include <QtWidgets/QLineEdit>

using TestSupport::waitUntil;

namespace {

class SelectPersonSearchSourceTest : public SetGroupFixture
{
protected:
    void SetUp() override
    {
        SetGroupFixture::SetUp();
        SelectPersonWindowController::install();
    }
    void TearDown() override
    {
        if (m_picker && m_picker->isVisible())
            m_picker->cancelBtnDown();
        QCoreApplication::processEvents();
        // The directory again as the store holds it: no one cached here stays for the next test.
        NBCacheManager::sharedInstance().cacheUserInfoData();
        SetGroupFixture::TearDown();
    }

    // Opens the picker as a forward does and types the key into its search field; the accounts
    // of the people found.
    QStringList openAndSearch(const QString& key)
    {
        EXPECT_TRUE(
            WindowOpeners::openRecipientPicker(0, nullptr, [](const QList<AppUserPtr>&) {}));
        EXPECT_TRUE(waitUntil([this] {
            for (QWidget* widget : QApplication::allWidgets())
                if (auto* w = qobject_cast<SelectPersonWindowController*>(widget);
                    w && w->isVisible())
                    m_picker = w->contentViewController();
            return m_picker && m_picker->window()->isVisible();
        }));
        if (!m_picker)
            return {};
        // The letters of the names known now are read on the next turns of the loop.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        m_picker->searchTextFiled->setText(key);
        QStringList found;
        for (const AppUserPtr& user : std::as_const(m_picker->contactResult))
            found << user->account;
        return found;
    }
    void close()
    {
        m_picker->cancelBtnDown();
        QCoreApplication::processEvents();
    }

    SelectPersonViewController* m_picker = nullptr;
};

TEST_F(SelectPersonSearchSourceTest, APersonCachedAfterThePickerWasMadeIsFoundAtTheNextOpening)
{
    const QList<std::pair<QString, QString>> keys = {
        {QStringLiteral("孙"), QStringLiteral("the name itself")},
        {QStringLiteral("sx"), QStringLiteral("the initials of its reading")},
    };
    for (const auto& [key, what] : keys) {
        SCOPED_TRACE(what.toStdString());
        EXPECT_TRUE(openAndSearch(key).isEmpty());
        close();
    }
    // Cached the way every pull of people ends, while the picker is closed.
    const AppUserPtr sun = person(QStringLiteral("100077"), QStringLiteral("孙雪"));
    NBCacheManager::sharedInstance().modifyUserInfoDic({sun}, false);
    // Backwards: the first key is the one the last opening searched, which this opening does not
    // narrow down from.
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
        SCOPED_TRACE(it->second.toStdString());
        EXPECT_EQ(openAndSearch(it->first), QStringList{sun->account});
        close();
    }
}

} // namespace
