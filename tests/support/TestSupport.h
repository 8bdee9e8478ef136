#pragma once

#include <QtCore/QByteArrayList>
#include <QtCore/QString>
#include <functional>

class FileLogger;

namespace TestSupport {

// Pumps the main event loop until `condition` holds or `timeoutMs` passes; returns the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Runs the main event loop for `ms`, for checks that something does NOT happen.
void pumpFor(int ms);

// A fresh, empty folder under the test's TESSEL_HOME (made anew on each call with the same name).
QString freshDir(const QString& name);

// Every line of the logger's files, oldest file first, without the empty ones.
QByteArrayList logLines(const FileLogger& logger);

// Absolute path of a file under tests/fixtures.
QString fixturePath(const QString& relative);

} // namespace TestSupport
