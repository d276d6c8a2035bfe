#pragma once
// Yielding to the event loop, so that the window stays live during long work.
void yieldToEvents();
// Returns after seconds of monotonic time, yielding all the while and sleeping between rounds.
void WaitSeconds(double seconds);
