#pragma once

#include <QtCore/QTemporaryDir>
#include <QtCore/QtGlobal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// A benchmark run by hand never touches a real account: without TESSEL_HOME it works in a
// temporary home. Shared instances made later (the user defaults, the log) write into that home
// until they are destroyed after main returns, so the home is removed only then, by a function
// registered with atexit before any of them exists; it runs after their destructors.
class BenchHome
{
public:
    BenchHome()
    {
        if (!qEnvironmentVariableIsEmpty("TESSEL_HOME"))
            return;
        QTemporaryDir dir;
        if (!dir.isValid())
            return;
        dir.setAutoRemove(false);
        folder() = dir.path().toStdString();
        qputenv("TESSEL_HOME", dir.path().toUtf8());
        std::atexit(&BenchHome::removeFolder);
    }

private:
    static std::string& folder()
    {
        static std::string path;
        return path;
    }

    static void removeFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder(), ignored);
    }
};
