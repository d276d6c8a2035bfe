#pragma once
// The options page: what each property becomes, where the changed copies go, and the run.
#include "propertyrun/RunLogic.h"

#include <QProgressBar>
#include <QWidget>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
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
    Form2(office::Office& office, QWidget* form1, DocumentList& list, QWidget* parent = nullptr);
    ~Form2() override;

    void Form_Load();
    void PushButton1_Click(); // Start Changing Properties
    void PushButton2_Click(); // < Back; ignored while a run goes on
    void PushButton4_Click(); // the output folder's browse button

    PropertyRun& run() { return *run_; }
    int mousePointer() const;

    QGroupBox* Frame1; // Title: its three options and the new title
    QGroupBox* Frame2; // Subject: its two options and the new subject
    QGroupBox* Frame7; // Keywords: its two options and the new keywords
    QGroupBox* Frame8; // Comments: its two options and the new comments
    QGroupBox* Frame9; // Save Results To This Folder: the output folder and its browse button
    QRadioButton* Option1; // Use filename as title
    QRadioButton* Option2; // Title: Do not change
    QRadioButton* Option3; // Title: Change to:
    QRadioButton* Option4; // Subject: Change to:
    QRadioButton* Option5; // Subject: Do not change
    QRadioButton* Option14; // Keywords: Do not change
    QRadioButton* Option15; // Keywords: Change to:
    QRadioButton* Option16; // Comments: Do not change
    QRadioButton* Option17; // Comments: Change to:
    QLineEdit* Text1; // the new title
    QLineEdit* Text2; // the new subject
    QLineEdit* Text7; // the new keywords, separated by commas
    QLineEdit* Text8; // the new comments
    QLineEdit* Text13; // the output folder, as typed or browsed
    // Keep each document as it is: the package engine's route instead of the office's.
    QCheckBox* KeepDocuments;
    QLabel* RouteNote; // one line on what the office route changes and the other keeps
    QPushButton* PushButton1; // Start Changing Properties
    QPushButton* PushButton2; // < Back
    QPushButton* PushButton4; // "...": browses for the output folder
    ProgressBar* ProgressBar1; // the run's progress and the document in work

    static constexpr int ClientWidth = 536;
    static constexpr int ClientHeight = 503;

    // RunPage: the choices as the controls show them.
    RunChoices choices() const override;
    bool keepsDocuments() const override;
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
    // The route's check box was toggled: the choice is stored.
    void routeClick();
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
