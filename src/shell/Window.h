#pragma once
#include <QFont>
#include <QIcon>
#include <QRect>
#include <QSize>

class QPushButton;
class QWidget;

// A page of the tool: fixed client size, no maximize button, a title and a system menu.
void setUpPage(QWidget& window, QSize clientSize);
// Places a window in the middle of its screen.
void centerOnScreen(QWidget& window);
// The program's icon: the desktop's theme icon named by the desktop id (as installed), else the
// copy built into the program.
QIcon programIcon();
// The captions of every push button: Arial 11.25 point bold.
QFont buttonFont();
// A push button of a page, named, with the button font, at geometry.
QPushButton* pageButton(QWidget* parent, const char* name, const QString& caption, QRect geometry);
