#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the network runs on the event loop
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
