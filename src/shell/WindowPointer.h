#pragma once
// A window's pointer kind and its hover feedback: the hand over the window's buttons, the arrow
// over its background and frames, and no change at all while the window is busy.
#include <QCursor>
#include <QObject>
#include <optional>

class QWidget;

class WindowPointer : public QObject {
    Q_OBJECT
public:
    explicit WindowPointer(QWidget& window);

    int kind() const { return kind_; }
    bool busy() const;
    // Shows kind on the window.
    void set(int kind);
    // The hover rule: kind, unless the window is busy.
    void hover(int kind);

    // The window's own mouse icon (the hand); none shows the arrow.
    void setIcon(std::optional<QCursor> icon) { icon_ = std::move(icon); }
    const std::optional<QCursor>& icon() const { return icon_; }

    // Moves over widget show the hand, or the arrow.
    void handOver(QWidget* widget);
    void arrowOver(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    int kind_ = 0;
    std::optional<QCursor> icon_;
};
