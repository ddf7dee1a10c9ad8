#pragma once

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

// QTEST_MAIN for the page tests: offscreen unless a display is asked for, user state isolated.
#define VAULTRIX_UI_TEST_MAIN(TestClass)                                                                               \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                  \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                                   \
        QApplication app(argc, argv);                                                                                  \
        QStandardPaths::setTestModeEnabled(true);                                                                      \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
