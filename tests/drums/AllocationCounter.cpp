// The effects tests' allocation counter, compiled into this test binary as well.
#include "tests/effects/AllocationCounter.cpp"
