/* The skin of the file list page: a Qt style sheet applied to Form1 when this file is present. */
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
    border-color: #3d6fb6;
}
QTreeWidget {
    border: 1px solid #7d8a98;
    background: #ffffff;
    selection-background-color: #3d6fb6;
    selection-color: #ffffff;
}
QHeaderView::section {
    padding: 3px 4px;
    border: none;
    border-bottom: 1px solid #b8c2cc;
    background: #eef1f4;
}
