// The driver's scripted PC, built into this test program too: the sentence tests queue
// on the real driver over it.
#include "tests/serial/scripted_hw.cpp"
