// Shared start-up of the test programs: no display is ever needed.
#pragma once

#include "support/ScriptedMessageService.h"

#include <QApplication>
#include <QTest>

#include <cstdlib>

// Like QTEST_MAIN, but a run without a display never aborts.
#define ZENTAR_TEST_MAIN(TestClass)                                 \
    int main(int argc, char** argv)                                 \
    {                                                               \
        if (!std::getenv("QT_QPA_PLATFORM"))                        \
            setenv("QT_QPA_PLATFORM", "offscreen", 1);              \
        if (!std::getenv("ZENTAR_REGISTRY"))                        \
            setenv("ZENTAR_REGISTRY", ZENTAR_TEST_REGISTRY, 1);     \
        QApplication app(argc, argv);                               \
        /* a box nobody scripted answers itself: no test can hang */ \
        zentar::SetMessageService(                                  \
            std::make_shared<zentar::ScriptedMessageService>());    \
        TestClass test;                                             \
        return QTest::qExec(&test, argc, argv);                     \
    }
