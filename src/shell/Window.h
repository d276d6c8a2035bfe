#pragma once
class QWidget;
// Places a window in the middle of its screen.
void centerOnScreen(QWidget& window);
