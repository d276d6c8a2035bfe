#pragma once
#include <QFont>
#include <QIcon>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>

class QPushButton;
class QWidget;

// A page of the tool: a title, a system menu, no maximize button while it fits its screen. Its
// controls lie on the canvas (returned) of clientSize, inside a scroll area that fills the window:
// the window has the canvas's size when the screen's available area holds it, and scrolls within
// that area otherwise. To assistive technology the page is a frame.
QWidget* setUpPage(QWidget& window, QSize clientSize);
// The canvas of a page made by setUpPage.
QWidget* pageCanvas(const QWidget& window);
// A new canvas size (a larger font): the window follows, within its screen.
void setPageSize(QWidget& window, QSize clientSize);

// Where a window whose contents want a size goes on a screen's available area, given the
// frame's margins and a scroll bar's width: the frame whole inside the area, centred there or
// at the frame position at, and the contents cut to the area (with room for the scroll bars).
struct PagePlacement {
    QRect frame;
    QRect client;
    bool scrolls = false;
};
PagePlacement placePage(QSize wanted, QMargins frame, QRect available, int scrollBar,
                        std::optional<QPoint> at = std::nullopt);
// Sizes and places a page on its screen by placePage: centred when hidden, kept where it is
// (inside the area) when shown.
void fitOnScreen(QWidget& window);
// Sizes and places a page by placePage where other stands (its frame's top left corner, on
// its screen): the page that takes the place of another opens where the other stood.
void placeWhere(QWidget& window, const QWidget& other);

// The program's icon: the desktop's theme icon named by the desktop id (as installed), else the
// copy built into the program, wherever the program was started from.
QIcon programIcon();

// The captions of every push button: Arial 11.25 point bold.
QFont buttonFont();
// A push button of a page, named, with the button font, at geometry. Space and Enter click it
// when it has the focus.
QPushButton* pageButton(QWidget* parent, const char* name, const QString& caption, QRect geometry);
