#pragma once

// Each command-line program's own main, given its arguments in UTF-8 on every system.
int programMain(int argc, char** argv);
