// A stand-in for q7n4-flash in the station core's tests: it writes the lines of a script
// and ends with the script's status, so that a test says exactly what a flasher said.
//
//   fake_flasher --json --port PORT --dir DIR [--wait]
//
// Its n-th run on a port reads DIR/NAME.n.lines (NAME the port's last path part; the
// runs counted in DIR/NAME.runs). A script line is written as it is, except:
//   sleep MS   waits
//   exit N     ends with status N
//   deaf       from here on SIGTERM is ignored
// At a script's end, or without a script for the run, it waits for a phone that never
// comes. SIGTERM ends it as the flasher's own cancel does: its outcome line, status 9.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace
{

void cancelled(int)
{
    static const char line[] =
        "{\"event\":\"outcome\",\"outcome\":\"cancelled\",\"exit_status\":9,"
        "\"text\":\"Cancelled\"}\n";
    (void)!write(STDOUT_FILENO, line, sizeof line - 1);
    _exit(9);
}

std::string argument(int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    signal(SIGTERM, cancelled);
    const std::string port = argument(argc, argv, "--port");
    const std::string dir = argument(argc, argv, "--dir");
    const std::string name = port.substr(port.find_last_of('/') + 1);
    const std::string counter = dir + "/" + name + ".runs";
    int run = 0;
    std::ifstream(counter) >> run;
    ++run;
    std::ofstream(counter) << run;
    std::ifstream script(dir + "/" + name + "." + std::to_string(run) + ".lines");
    std::string line;
    while (std::getline(script, line)) {
        if (line.rfind("sleep ", 0) == 0) {
            usleep(static_cast<useconds_t>(std::atoi(line.c_str() + 6)) * 1000);
        } else if (line.rfind("exit ", 0) == 0) {
            return std::atoi(line.c_str() + 5);
        } else if (line == "deaf") {
            signal(SIGTERM, SIG_IGN);
        } else {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    }
    for (;;)
        pause();
}
