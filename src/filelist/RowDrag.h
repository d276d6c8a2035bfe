#pragma once
// Scrolling during a row drag: -1 when the pointer (y, in the list's visible area) is on the
// top row band, 1 on the bottom row band, 0 between.
int dragScrollStep(int y, int visibleHeight, int rowHeight);
