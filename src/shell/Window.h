#pragma once
#include <QFont>
#include <QSize>

class QWidget;

// A page of the tool: fixed client size, no maximize button, a title and a system menu.
void setUpPage(QWidget& window, QSize clientSize);
// Places a window in the middle of its screen.
void centerOnScreen(QWidget& window);
// The captions of every push button: Arial 11.25 point bold.
QFont buttonFont();
