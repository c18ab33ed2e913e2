#pragma once

// The waits of the programs' test builds (q7n4-update-test, q7n4-flash-test), which
// tests drive from outside: a wait for the phone ends after 3 s instead of 60 s, the
// 1500 probes take about 3 s instead of 30 s, and the wait for the final reply about
// 3.3 s instead of 33 s. A test of a phone behind a slow cable asks
// for the real probe pacing through Q7N4_TEST_PROBE_PERIOD_US (microseconds per probe).
// Never called by the programs that are shipped.
void useTestBuildTimings();
