#pragma once

// The rows of a test table of the signals that end the program as closing its window does: a column
// "signalNumber".
void addEndingSignals();
