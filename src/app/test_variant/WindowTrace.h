#pragma once

class TForm1;

// Prints every change an update makes to the window on standard output, one line
// each ("status 更新完成", "bar 100", "start enabled"), for tests that drive the
// real program from outside. Only the test build of the program has it.
void traceWindowChanges(TForm1& form);
