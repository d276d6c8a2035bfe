/*
 * Keeps a window's pointer kind and lets chosen widgets change it as the mouse moves. handOver and
 * arrowOver tag a widget with a hover kind and filter its moves. Each move over that widget's own
 * area asks hover for the kind, and set applies it unless the window is busy. The window itself
 * starts as an arrow area.
 */
#include "shell/WindowPointer.h"
#include "shell/Pointer.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace {
const char* const HoverKind = "hoverKind";
}

WindowPointer::WindowPointer(QWidget& window) : QObject(&window), window_(window)
{
    arrowOver(&window);
}

bool WindowPointer::busy() const { return kind_ == pointer::Busy; }

void WindowPointer::set(int kind)
{
    kind_ = kind;
    applyPointer(window_, kind, icon_);
}

void WindowPointer::hover(int kind)
{
    if (!busy())
        set(kind);
}

void WindowPointer::handOver(QWidget* widget)
{
    widget->setProperty(HoverKind, pointer::Custom);
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
}

void WindowPointer::arrowOver(QWidget* widget)
{
    widget->setProperty(HoverKind, pointer::Default);
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
}

bool WindowPointer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        auto* widget = static_cast<QWidget*>(watched);
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        // A move that a child passes on to its parent is handled where it happened.
        QWidget* child = widget->childAt(at);
        // An untagged child counts as the widget's own area, while a tagged child gets its own
        // move event and is left to handle it.
        const bool ownArea = !child || !child->property(HoverKind).isValid();
        if (ownArea || child == widget)
            hover(widget->property(HoverKind).toInt());
    }
    // Returning false lets every event reach the widget as usual.
    return false;
}
