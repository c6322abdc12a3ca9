#pragma once
// Text layout needs a QGuiApplication (the font database). Test files that render include this;
// the environment makes one before the first test when no application exists yet.

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace test_support {

class GuiApplicationEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "mirovantel_tests";
            static char* argv[] = { name, nullptr };
            m_app = new QGuiApplication(argc, argv);
        }
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    QGuiApplication* m_app = nullptr;
};

// One environment per program, whichever file includes this first.
inline testing::Environment* const guiApplicationEnvironment
    = testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment);

} // namespace test_support
