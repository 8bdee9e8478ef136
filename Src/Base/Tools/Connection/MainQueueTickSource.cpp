#include "Base/Tools/Connection/MainQueueTickSource.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <mutex>

namespace {

std::mutex factoryMutex;
RequestTickSource::Factory& factory()
{
    static RequestTickSource::Factory instance;
    return instance;
}

} // namespace

void RequestTickSource::setFactoryForTesting(Factory f)
{
    std::lock_guard lock(factoryMutex);
    factory() = std::move(f);
}

std::unique_ptr<RequestTickSource> RequestTickSource::make()
{
    {
        std::lock_guard lock(factoryMutex);
        if (factory())
            return factory()();
    }
    return std::make_unique<MainQueueTickSource>();
}

MainQueueTickSource::MainQueueTickSource() = default;
MainQueueTickSource::~MainQueueTickSource() = default;

void MainQueueTickSource::start(std::function<void()> tick)
{
    m_tick = std::move(tick);
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        // Pools are made anywhere but tick on the main queue, which owns them.
        if (QCoreApplication* app = QCoreApplication::instance())
            m_timer->moveToThread(app->thread());
        m_timer->setInterval(1000);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] {
            if (m_tick)
                m_tick();
        });
    }
    m_timer->start();
}

void MainQueueTickSource::stop()
{
    if (m_timer)
        m_timer->stop();
}

bool MainQueueTickSource::isActive() const
{
    return m_timer && m_timer->isActive();
}
