#pragma once

#include "Platform/Log.h"

#include <gtest/gtest.h>

// Counts the log's errors of settings writes that were refused, while a test runs.
class SettingsWriteErrorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = Log::setSink([this](LogLevel level, const QString& line) {
            if (level == LogLevel::Error && line.contains(QStringLiteral("cannot write settings")))
                ++m_writeErrors;
        });
    }
    void TearDown() override { Log::setSink(m_previous); }

    int m_writeErrors = 0;

private:
    Log::Sink m_previous;
};
