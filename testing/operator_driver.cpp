// One operator of a shared register for the load test and the benchmark: searches, adds, edits and
// write-backs on the register of DIR for a bounded time, every outcome logged (OperatorLoad).
#include "testing/OperatorLoad.h"

#include <QCommandLineParser>
#include <QCoreApplication>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(u"DIR"_s, u"The alias directory naming the register."_s);
    parser.addOption({u"id"_s, u"The operator's number."_s, u"N"_s, u"1"_s});
    parser.addOption({u"seconds"_s, u"How long the operator works."_s, u"S"_s, u"10"_s});
    parser.addOption({u"rows"_s, u"Rows the register started with (Nums 1..N)."_s, u"N"_s, u"0"_s});
    parser.addOption({u"hot"_s, u"Rows every operator keeps coming back to (Nums 1..N)."_s, u"N"_s, u"32"_s});
    parser.addOption(
        {u"think"_s, u"At most this many ms between reading a row and saving it."_s, u"MS"_s, u"0"_s});
    parser.addOption({u"log"_s, u"Where the operator's log goes."_s, u"FILE"_s});
    parser.process(app);
    if (parser.positionalArguments().size() != 1 || !parser.isSet(u"log"_s)) {
        std::fputs("usage: operator_driver DIR --log FILE [--id N --seconds S --rows N --hot N --think MS]\n",
                   stderr);
        return 2;
    }
    OperatorLoad::OperatorOptions options;
    options.id = parser.value(u"id"_s).toInt();
    options.seconds = parser.value(u"seconds"_s).toDouble();
    options.rows = parser.value(u"rows"_s).toLongLong();
    options.hotRows = parser.value(u"hot"_s).toLongLong();
    options.thinkMs = parser.value(u"think"_s).toInt();
    options.logPath = parser.value(u"log"_s);
    return OperatorLoad::RunOperator(parser.positionalArguments().constFirst(), options);
}
