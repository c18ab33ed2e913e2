/*
 * Builds the callback that prints the window's drawn state after each redraw. Traced is held by a
 * shared_ptr copied into the lambda, so what was last printed survives from call to call. The
 * window is captured by reference and must outlive the callback. The firmware line is printed
 * once, on the first snapshot whose firmware is checked. Tile lines are read from the window's
 * model, not from the snapshot, and each is printed only when it differs from the last line
 * printed for that key. The totals line is treated the same way.
 */
#include "BenchTrace.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "BenchWindow.h"
#include "SlotTiles.h"
#include "TileModel.h"

namespace
{

// The last line printed per tile key and for the totals, and whether the firmware line has been
// printed.
struct Traced {
    bool firmware = false;
    std::map<std::string, QString> tiles;
    std::string totals;
};

void print(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    // Flushed after every line, so a test reading the pipe sees each change at once.
    std::fflush(stdout);
}

} // namespace

std::function<void(const StationSnapshot&)> traceBench(const BenchWindow& window)
{
    auto traced = std::make_shared<Traced>();
    return [traced, &window](const StationSnapshot& snapshot) {
        if (snapshot.firmware.checked && !traced->firmware) {
            traced->firmware = true;
            print(QString("firmware %1 %2 %3 %4")
                      .arg(QString::fromStdString(snapshot.firmware.name))
                      .arg(snapshot.firmware.size)
                      .arg(QString::fromStdString(snapshot.firmware.sha256))
                      .arg(snapshot.firmware.passed ? "passed" : "refused"));
        }
        // The tiles as the window's model holds them for its delegate to paint.
        const TileModel& model = *window.model();
        for (int row = 0; row < model.rowCount(); ++row) {
            const TileView& tile = model.tile(row);
            // The key first, whatever the label: tests find a slot by its socket.
            const QString line = "tile " + tile.key + " | " + TileModel::describe(tile) + " | " +
                                 (tile.enabled ? "on" : "off") + (tile.running ? " started" : "");
            // operator[] makes an empty string for a key not yet seen. A built line is never
            // empty, so a tile's first appearance always prints.
            QString& last = traced->tiles[tile.key.toStdString()];
            if (line != last) {
                last = line;
                print(line);
            }
        }
        // leftToTarget prints as -1 when no target is set.
        const BenchTotals totals = totalsOf(snapshot);
        const std::string line =
            QString("totals updated %1 failed %2 writing %3 left %4 running %5")
                .arg(totals.updated)
                .arg(totals.failed)
                .arg(totals.writing)
                .arg(totals.leftToTarget)
                .arg(totals.anyFlasherRunning ? 1 : 0)
                .toStdString();
        if (line != traced->totals) {
            traced->totals = line;
            print(QString::fromStdString(line));
        }
    };
}
