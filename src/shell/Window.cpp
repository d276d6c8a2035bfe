#include "shell/Window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

const char* const PageProperty = "hvPage";
const char* const CanvasName = "pageCanvas";

// A page is a frame to assistive technology, as top-level windows of other programs are, not
// the plain client area that a bare widget is.
QAccessibleInterface* pageAccessible(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->isWindow() && widget->property(PageProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

QScrollArea* pageArea(const QWidget& window)
{
    QWidget* canvas = pageCanvas(window);
    return canvas ? qobject_cast<QScrollArea*>(canvas->parentWidget() ? canvas->parentWidget()->parentWidget() : nullptr)
                  : nullptr;
}

// The frame's margins once the window system told them; before that a title bar and thin
// borders, rather more than most desktops draw.
QMargins frameMargins(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    if (handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    return QMargins(4, 32, 4, 4);
}

} // namespace

PagePlacement placePage(QSize wanted, QMargins frame, QRect available, int scrollBar, std::optional<QPoint> at)
{
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    QSize client = wanted;
    bool vertical = client.height() > room.height();
    bool horizontal = client.width() > room.width();
    if (vertical)
        client.rwidth() += scrollBar;
    if (horizontal)
        client.rheight() += scrollBar;
    // One scroll bar may take the room that makes the other needed.
    if (!horizontal && client.width() > room.width()) {
        horizontal = true;
        client.rheight() += scrollBar;
    }
    if (!vertical && client.height() > room.height()) {
        vertical = true;
        client.rwidth() += scrollBar;
    }
    client = client.boundedTo(room).expandedTo(QSize(1, 1));

    QRect frameRect(QPoint(), client.grownBy(frame));
    if (at)
        frameRect.moveTopLeft(*at);
    else
        frameRect.moveCenter(available.center());
    frameRect.moveLeft(std::max(available.left(), std::min(frameRect.left(), available.right() + 1 - frameRect.width())));
    frameRect.moveTop(std::max(available.top(), std::min(frameRect.top(), available.bottom() + 1 - frameRect.height())));
    return {frameRect, frameRect.marginsRemoved(frame), vertical || horizontal};
}

QWidget* setUpPage(QWidget& window, QSize clientSize)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(pageAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    window.setProperty(PageProperty, true);
    window.setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // The page's own background shows through the scroll area.
    auto* area = new QScrollArea(&window);
    area->setObjectName(QStringLiteral("pageArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    auto* canvas = new QWidget;
    canvas->setObjectName(QLatin1String(CanvasName));
    canvas->resize(clientSize);
    area->setWidget(canvas);
    canvas->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
    fitOnScreen(window);
    return canvas;
}

QWidget* pageCanvas(const QWidget& window) { return window.findChild<QWidget*>(QLatin1String(CanvasName)); }

void setPageSize(QWidget& window, QSize clientSize)
{
    QWidget* canvas = pageCanvas(window);
    if (!canvas || canvas->size() == clientSize)
        return;
    canvas->resize(clientSize);
    fitOnScreen(window);
}

namespace {

// With frame, the window's own frame is taken to be that: a window that was shown and hidden
// again has forgotten its own, and its client is placed instead of its frame.
void fitOnScreen(QWidget& window, QScreen* screen, std::optional<QPoint> at, std::optional<QMargins> frame = std::nullopt)
{
    QWidget* canvas = pageCanvas(window);
    QScrollArea* area = pageArea(window);
    if (!canvas || !area) {
        // A window that is no page keeps its size.
        if (at)
            window.move(*at);
        return;
    }
    const QSize wanted = canvas->size();
    if (!screen) {
        window.setFixedSize(wanted);
        return;
    }
    const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
    const PagePlacement place = placePage(wanted, frame ? *frame : frameMargins(window), screen->availableGeometry(), bar, at);
    if (place.scrolls) {
        // Larger than the screen: the user may resize it up to the whole page, or maximize it.
        window.setMinimumSize(place.client.size().boundedTo(QSize(160, 120)));
        window.setMaximumSize(wanted.expandedTo(place.client.size()) + QSize(bar, bar));
        window.resize(place.client.size());
        if (!window.isVisible())
            window.setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    } else {
        window.setFixedSize(wanted);
        if (!window.isVisible())
            window.setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    }
    if (frame)
        window.setGeometry(QRect(place.client.topLeft(), window.size()));
    else
        window.move(place.frame.topLeft());
}

} // namespace

void fitOnScreen(QWidget& window)
{
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const std::optional<QPoint> at = window.isVisible() ? std::optional<QPoint>(window.frameGeometry().topLeft()) : std::nullopt;
    fitOnScreen(window, screen, at);
}

void placeWhere(QWidget& window, const QWidget& other)
{
    QScreen* screen = other.screen() ? other.screen() : QGuiApplication::primaryScreen();
    if (screen && window.screen() != screen)
        window.setScreen(screen);
    // The pages wear the same frame; the other's, shown, is known.
    const QRect outer = other.frameGeometry(), inner = other.geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    fitOnScreen(window, screen, outer.topLeft(), frame);
}

// The icon is a resource of this static library, which no program would link without a
// reference to it.
static void loadShellResources() { Q_INIT_RESOURCE(resources); }

QIcon programIcon()
{
    static const bool loaded = (loadShellResources(), true);
    Q_UNUSED(loaded);
    const QString desktopId = QGuiApplication::desktopFileName();
    if (!desktopId.isEmpty()) {
        // A theme that does not know the name still gives an icon, without a picture.
        const QIcon themed = QIcon::fromTheme(desktopId);
        if (!themed.isNull() && !themed.availableSizes().isEmpty())
            return themed;
    }
    return QIcon(QStringLiteral(":/halvorine.png"));
}

QFont buttonFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(11.25);
    font.setBold(true);
    return font;
}

QPushButton* pageButton(QWidget* parent, const char* name, const QString& caption, QRect geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(buttonFont());
    button->setGeometry(geometry);
    // Enter clicks the focused button, as in a dialog.
    button->setAutoDefault(true);
    return button;
}
