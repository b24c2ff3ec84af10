// The window's tests need the toolkit, the main-thread queue hooked to its event loop and the
// worker pool, the way the program sets them up.

#include <QApplication>
#include <gtest/gtest.h>

#include "fibers/Fiber.h"
#include "ui/Forms.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Application->Initialize(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    TFibersUnit fibers;
    return RUN_ALL_TESTS();
}
