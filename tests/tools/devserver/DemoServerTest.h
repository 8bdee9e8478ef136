#pragma once
// The devserver started with the demo seed, and a bare terminal's request with its answer: what
// the tests of the services behind that seed share.
#include "Base/Tools/Connection/RawTerminal.h"
#include "support/DevServer.h"

#include <gtest/gtest.h>
#include <memory>

class DemoServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<DevServer>(QStringLiteral(TESSEL_SOURCE_DIR) +
                                             QStringLiteral("/tools/devserver/demo.json"));
        ASSERT_TRUE(server->start()) << server->lastError().toStdString();
    }

    // The answer to the request of that id, past whatever the server pushes meanwhile.
    static XMLElementPtr ask(RawTerminal& t, const QString& id, const QString& iq)
    {
        t.send(iq);
        for (int i = 0; i < 50; ++i) {
            const XMLElementPtr e = t.next();
            if (!e)
                return nullptr;
            if (e->name() == QLatin1String("iq") && e->attribute(QStringLiteral("id")) == id)
                return e;
        }
        return nullptr;
    }

    std::unique_ptr<DevServer> server;
};
