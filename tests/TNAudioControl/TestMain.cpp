// The audio tests run with an application object, so the main queue and the player's fills have
// an event loop; the private sound daemon is stopped when the tests end, failed or not.

#include "PulseDaemon.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {
class DaemonEnvironment : public testing::Environment {
public:
    void TearDown() override { testaudio::PulseDaemon::stopInstance(); }
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new DaemonEnvironment);
    return RUN_ALL_TESTS();
}
