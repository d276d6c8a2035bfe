#pragma once
// The file list page: the documents of a run, the ways to fill, trim and reorder the list, and
// the way on to the options page.
#include "shell/DocumentList.h"

#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>

class QPushButton;
class QTimer;
class WindowPointer;
class QTreeWidget;
class QTreeWidgetItem;
class QDragMoveEvent;
class QDropEvent;
class QMouseEvent;

namespace office { class Office; }

class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(office::Office& office, QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up; false when the program must end without showing the window.
    bool Form_Load();

    // The options page, created the first time it is asked for (main wires it).
    void setOptionsPage(std::function<QWidget*()> page) { optionsPage_ = std::move(page); }

    // Busy while the pointer is the hourglass (rows are being added) or a run holds the list:
    // the list's other input, Next and every other add are ignored then.
    bool busy() const;
    int mousePointer() const;
    void setMousePointer(int kind);

    // The list's rows, each only its full path, as the run and the adding of files see them.
    DocumentList& documents() { return *documents_; }
    void appendRow(const QString& path) { documents_->append(path); }
    QStringList rows() const { return documents_->paths(); }

    // Handlers, named after their control and event.
    void PushButton1_Click();  // Add Writer File(s)
    void PushButton2_Click();  // Next
    void PushButton3_Click();  // Help
    void PushButton4_Click();  // Add All Writer File(s) In Folder
    void PushButton8_Click();  // Clear List
    void PushButton9_Click();  // Load Sample/Example Files
    void removeSelectedRow();  // double-click and Delete in the list
    void ListView1_OLEDragOver(QDragMoveEvent* event);
    void ListView1_OLEDragDrop(QDropEvent* event);
    void ListView1_ItemClick(QTreeWidgetItem* item);
    void ListView1_MouseDown(QMouseEvent* event);
    void ListView1_MouseMove(QMouseEvent* event);
    void ListView1_MouseUp(QMouseEvent* event);
    // Adds the files of dropped or listed paths: a folder adds every file of its tree, a path
    // that does not exist adds nothing. Ignored while busy.
    void addDroppedPaths(const QStringList& paths);

    QPushButton* PushButton1; // "Add Writer File(s)": the file dialog
    QPushButton* PushButton2; // "Next": on to the options page
    QPushButton* PushButton3; // "Help": the help text
    QPushButton* PushButton4; // "Add All Writer File(s) In Folder": a folder's tree
    QPushButton* PushButton8; // "Clear List": removes every row
    QPushButton* PushButton9; // "Load Sample/Example Files": the samples beside the program
    QTreeWidget* ListView1;   // the documents of the run, one full path a row, in run order

    // Row drag state.
    bool DragActive = false;
    QTreeWidgetItem* DragItem = nullptr;
    QTreeWidgetItem* HoverItem = nullptr;

    static constexpr int ClientWidth = 536;
    static constexpr int ClientHeight = 319;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void hover(int kind);
    // Runs add on the list while the window is busy, yielding now and then; ignored when busy.
    void whileAdding(const std::function<void(DocumentList&)>& add);
    // Puts the rows back as they were when the drag began.
    void cancelRowDrag();
    // One step of the row drag's scrolling at the list's edges, repeated by dragScroll_.
    void dragScrollTick();

    QTimer* dragScroll_;
    QPoint dragPointer_; // the pointer in the list's visible area, at the last move of a drag
    QPoint dragPress_;   // where the drag's button went down
    bool dragMoved_ = false; // the pointer went the platform's drag distance since then
    QStringList dragOrigin_; // the rows when the button went down
    int dragOriginRow_ = -1;

    office::Office& office_;
    std::function<QWidget*()> optionsPage_;
    WindowPointer* pointer_;
    std::unique_ptr<DocumentList> documents_;
};
