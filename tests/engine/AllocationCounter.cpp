// The engine tests count allocations on the audio path with the effects tests' counter.
#include "tests/effects/AllocationCounter.cpp"
