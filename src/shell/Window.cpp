#include "shell/Window.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

void centerOnScreen(QWidget& window)
{
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

void setUpPage(QWidget& window, QSize clientSize)
{
    window.setFixedSize(clientSize);
    window.setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

QIcon programIcon()
{
    const QString desktopId = QGuiApplication::desktopFileName();
    if (!desktopId.isEmpty()) {
        const QIcon themed = QIcon::fromTheme(desktopId);
        if (!themed.isNull())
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
    return button;
}
