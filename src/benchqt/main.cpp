// q7n4-bench: many phones from one window, a tile per phone cable, over the station core.

#include <QApplication>
#include <QIcon>
#include <cstdio>

#include "BenchCommandLine.h"
#include "BenchConfig.h"
#include "BenchStation.h"
#include "BenchWindow.h"
#include "CliText.h"
#include "CommandLine.h"
#include "ExitStatus.h"

#ifdef Q7N4_TEST_VARIANT
#include "BenchTrace.h"
#include "PortListing.h"
#endif

int main(int argc, char** argv)
{
    FlashOptions options;
    std::string error;
    if (!parseBenchCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "q7n4-bench: %s\n%s", error.c_str(), benchUsage());
        return EXIT_BAD_COMMAND_LINE;
    }
    if (options.action == FlashOptions::Action::help) {
        std::fputs(benchUsage(), stdout);
        return EXIT_UPDATED;
    }
    if (options.action == FlashOptions::Action::version) {
        std::printf("q7n4-bench %s\n", Q7N4_VERSION);
        return EXIT_UPDATED;
    }

    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/q7n4/icon.png")));
    const int language = languageFromEnvironment();
    StationConfig config = benchStationConfig(options, argv[0], language);

    BenchWindow window(language);
    std::function<void(const StationSnapshot&)> drawn;
#ifdef Q7N4_TEST_VARIANT
    // The test build: a fake sysfs and /dev when the environment names them, and every
    // tile as drawn on standard output.
    useTestPortListingRoots();
    drawn = traceBench(window);
#endif
    BenchStation station(window, std::move(config), language, std::move(drawn));
    if (options.start)
        station.startAllOnceReady();
    window.show();
    return application.exec();
}
