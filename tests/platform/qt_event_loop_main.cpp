#include <QCoreApplication>

#include <gtest/gtest.h>

// Qt's D-Bus connections deliver signals and answers through the event loop of this thread.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
