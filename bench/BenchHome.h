#pragma once

#include <QtCore/QTemporaryDir>
#include <QtCore/QtGlobal>

// A benchmark run by hand never touches a real account: without TESSEL_HOME it works in a
// temporary home that lives as long as this object.
class BenchHome
{
public:
    BenchHome()
    {
        if (qEnvironmentVariableIsEmpty("TESSEL_HOME"))
            qputenv("TESSEL_HOME", m_dir.path().toUtf8());
    }

private:
    QTemporaryDir m_dir;
};
