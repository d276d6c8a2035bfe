/* The skin of both pages: a Qt style sheet applied to Form1 and Form2 when this file is present.
   Every rule that sets a background sets the text colour with it, so that a dark desktop palette
   never puts light text on the skin's light backgrounds. Focused controls show a 2-pixel border.
   The message boxes keep the desktop's look: their labels are left alone. */
Form1, Form2, QGroupBox, QRadioButton, QCheckBox, QLabel#RouteNote {
    color: #1f2a36;
    background: #e9edf1;
}
QPushButton {
    color: #1f2a36;
    border: 1px solid #7d8a98;
    border-radius: 4px;
    padding: 1px 2px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fbfcfd, stop:1 #dde3ea);
}
QPushButton:hover {
    border-color: #3d6fb6;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #e4ecf7);
}
QPushButton:pressed {
    background: #cdd8e6;
}
QPushButton:focus {
    border: 2px solid #3d6fb6;
    padding: 0px 1px;
}
QPushButton:disabled {
    color: #7d8a98;
}
/* Option buttons and check boxes keep room for the mark, so that focus moves nothing. */
QRadioButton, QCheckBox {
    border: 2px solid transparent;
    padding: 0px 2px;
}
QRadioButton:focus, QCheckBox:focus {
    border-color: #3d6fb6;
}
QTreeWidget, QLineEdit {
    color: #1f2a36;
    border: 1px solid #7d8a98;
    padding: 1px;
    background: #ffffff;
    selection-background-color: #3d6fb6;
    selection-color: #ffffff;
}
QTreeWidget:focus, QLineEdit:focus {
    border: 2px solid #3d6fb6;
    padding: 0px;
}
QHeaderView {
    color: #1f2a36;
    background: #eef1f4;
}
QHeaderView::section {
    color: #1f2a36;
    padding: 3px 4px;
    border: none;
    border-bottom: 1px solid #b8c2cc;
    background: #eef1f4;
}
QProgressBar {
    color: #1f2a36;
    border: 1px solid #7d8a98;
    background: #ffffff;
    text-align: center;
}
QProgressBar::chunk {
    background: #a9c7ee;
}
QToolTip {
    color: #1f2a36;
    border: 1px solid #7d8a98;
    background: #fffbe6;
}
