// Operators of a shared register for the load test and the benchmark: each searches, adds, edits and
// writes back on the register of DIR for a bounded time, every outcome logged (OperatorLoad). A driver
// carries one operator or several, each with a connection and a session of its own.
#include "testing/OperatorLoad.h"

#include <QCommandLineParser>
#include <QCoreApplication>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(u"DIR"_s, u"The alias directory naming the register."_s);
    parser.addOption({u"id"_s, u"The first operator's number."_s, u"N"_s, u"1"_s});
    parser.addOption({u"operators"_s, u"How many operators, numbered from the first on."_s, u"N"_s, u"1"_s});
    parser.addOption({u"seconds"_s, u"How long the operators work."_s, u"S"_s, u"10"_s});
    parser.addOption({u"rows"_s, u"Rows the register started with (Nums 1..N)."_s, u"N"_s, u"0"_s});
    parser.addOption({u"hot"_s, u"Rows every operator keeps coming back to (Nums 1..N)."_s, u"N"_s, u"32"_s});
    parser.addOption(
        {u"think"_s, u"At most this many ms between reading a row and saving it."_s, u"MS"_s, u"0"_s});
    parser.addOption({u"logs"_s, u"The directory of the operators' logs."_s, u"DIR"_s});
    parser.addOption({u"run"_s, u"What names the run in the texts the operators save."_s, u"TAG"_s});
    parser.process(app);
    const int operators = parser.value(u"operators"_s).toInt();
    if (parser.positionalArguments().size() != 1 || !parser.isSet(u"logs"_s) || operators < 1) {
        std::fputs("usage: operator_driver DIR --logs DIR [--id N --operators N --seconds S --rows N --hot N "
                   "--think MS --run TAG]\n",
                   stderr);
        return 2;
    }
    QList<OperatorLoad::OperatorOptions> each;
    for (int i = 0; i < operators; ++i) {
        OperatorLoad::OperatorOptions options;
        options.id = parser.value(u"id"_s).toInt() + i;
        options.seconds = parser.value(u"seconds"_s).toDouble();
        options.rows = parser.value(u"rows"_s).toLongLong();
        options.hotRows = parser.value(u"hot"_s).toLongLong();
        options.thinkMs = parser.value(u"think"_s).toInt();
        options.logPath = OperatorLoad::LogPathOf(parser.value(u"logs"_s), options.id);
        options.run = parser.value(u"run"_s);
        each.append(options);
    }
    return OperatorLoad::RunOperatorThreads(parser.positionalArguments().constFirst(), each);
}
