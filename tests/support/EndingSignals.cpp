/*
 * Builds a data-driven test's table, one row per signal, with each number stored as an int.
 */
#include "support/EndingSignals.h"

#include <csignal>
#include <QTest>

void addEndingSignals()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}
