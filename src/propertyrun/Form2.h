#pragma once
// The options page: what each property becomes, where the changed copies go, and the run.
#include <QWidget>

class Form2 : public QWidget {
    Q_OBJECT
public:
    explicit Form2(QWidget* parent = nullptr);
};
