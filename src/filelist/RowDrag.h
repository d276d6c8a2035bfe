#pragma once
// Scrolling during a row drag: -1 when the pointer (y, in the list's visible area) is on the
// top row band or above it, 1 on the bottom row band or below it, 0 between.
int dragScrollStep(int y, int visibleHeight, int rowHeight);
// Milliseconds between two rows of scrolling while the pointer rests at an edge.
constexpr int DragScrollInterval = 60;
