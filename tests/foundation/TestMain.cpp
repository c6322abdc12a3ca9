// The foundation tests make their own QCoreApplication where they need one, so that work posted to
// the main queue before any application exists can be tested too.

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
