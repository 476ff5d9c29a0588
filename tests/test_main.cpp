#include <gtest/gtest.h>

#include <cstdlib>

#include "window/ModelApplication.h"

// Widgets need an application object; without a display the tests paint offscreen.
int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ModelApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
