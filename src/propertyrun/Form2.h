#pragma once
// The options page: what each property becomes, where the changed copies go, and the run.
#include "propertyrun/RunLogic.h"

#include <QProgressBar>
#include <QWidget>
#include <memory>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class WindowPointer;

// A progress bar that shows a caption of its own, taken literally; assistive technology reads
// the caption in its name.
class ProgressBar : public QProgressBar {
    Q_OBJECT
public:
    using QProgressBar::QProgressBar;
    QString text() const override { return caption_; }
    void setCaption(const QString& text);

private:
    QString caption_ = QStringLiteral("Progress Bar");
};

class Form2 : public QWidget, public RunPage {
    Q_OBJECT
public:
    // list is the file list of Form1, which the run reads row by row; form1 is shown by Back.
    Form2(office::Office& office, QWidget* form1, const DocumentList& list, QWidget* parent = nullptr);
    ~Form2() override;

    void Form_Load();
    void PushButton1_Click(); // Start Changing Properties
    void PushButton2_Click(); // < Back
    void PushButton4_Click(); // the output folder's browse button

    PropertyRun& run() { return *run_; }
    int mousePointer() const;

    QGroupBox* Frame1;
    QGroupBox* Frame2;
    QGroupBox* Frame7;
    QGroupBox* Frame8;
    QGroupBox* Frame9;
    QRadioButton* Option1; // Use filename as title
    QRadioButton* Option2; // Title: Do not change
    QRadioButton* Option3; // Title: Change to:
    QRadioButton* Option4; // Subject: Change to:
    QRadioButton* Option5; // Subject: Do not change
    QRadioButton* Option14; // Keywords: Do not change
    QRadioButton* Option15; // Keywords: Change to:
    QRadioButton* Option16; // Comments: Do not change
    QRadioButton* Option17; // Comments: Change to:
    QLineEdit* Text1;
    QLineEdit* Text2;
    QLineEdit* Text7;
    QLineEdit* Text8;
    QLineEdit* Text13;
    QPushButton* PushButton1;
    QPushButton* PushButton2;
    QPushButton* PushButton4;
    ProgressBar* ProgressBar1;

    static constexpr int ClientWidth = 536;
    static constexpr int ClientHeight = 503;

    // RunPage: the choices as the controls show them.
    RunChoices choices() const override;
    void setProgress(double value) override;
    void setProgressText(const QString& text) override;
    void resetPointer() override;
    void tell(const QString& message) override;
    Statements::Reporter reporter() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // During a run the page stays above other windows (the office's documents), without taking
    // the focus; on is false after it.
    void keepInFront(bool on);
    struct Group;
    // Places the controls for the font in use: the layout's positions at the default font,
    // moved and grown where a larger font needs room.
    void fitToFont();
    void optionClick(QRadioButton* option);
    void setOption(QRadioButton* option, bool selected);
    void textChange(QLineEdit* box);
    const Group& groupOf(const QObject* control) const;

    QWidget* form1_;
    std::unique_ptr<PropertyRun> run_;
    WindowPointer* pointer_;
    std::vector<Group> groups_;
    bool loading_ = false;
    bool inFront_ = false;
};

// The window's pacing of the run: its event loop's yields and the two-second pause after each
// store.
RunPacing windowPacing();
// The output folder that the run uses for the typed one: "~" and "~/..." are in the home
// folder; a relative folder is taken from the program's working folder, since the office knows
// nothing of it.
QString runFolder(const QString& typed);
