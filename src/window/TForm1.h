#pragma once
#include <QWidget>

#include "platform/toolkit/TStringGrid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/RunOptions.h"
#include "search/SearchHost.h"
#include "window/ShowClock.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class QTimer;
class TImage;
class TStringGrid;
class TsBevel;
class TsCheckBox;
class TsComboBox;
class TsDirectoryEdit;
class TsLabel;
class TsLabelFX;
class TsPanel;
class TsRichEdit;
class TsSkinManager;
class TsSkinProvider;
class TsSpeedButton;
class TsSplitter;
class TsStatusBar;

namespace trawlet::window {

class ExportJob;
class HitPreviewer;

// The program's one window: the folder, mask and text rows with their options, the result
// list, the preview and the status line. It owns every control, runs the Search command and
// is the search's host: the search reads the text box, the options and the stop flag from
// it, and reports its status, its rows and its turns to it. Every handler that can fail
// ends in the error box, after which the window is idle again.
class TForm1 : public QWidget, public search::SearchHost {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    TStringGrid* StringGrid1;
    TsSkinManager* sSkinManager1;
    TsSkinProvider* sSkinProvider1;
    TsPanel* sPanel1;
    TsDirectoryEdit* sDirectoryEdit;
    TsComboBox* sComboBoxMask;
    TsCheckBox* sCheckBoxSubDir;
    TsLabel* sLabel1;
    TsLabel* sLabel2;
    TsCheckBox* sCheckBoxCaseSensitive;
    TsLabel* sLabel3;
    TsBevel* sBevel1;
    TsStatusBar* sStatusBar1;
    TsCheckBox* sCheckBoxWord;
    TsCheckBox* sCheckBoxEncoding;
    TsSplitter* sSplitter1;
    TsRichEdit* sRichEdit1;
    TsSpeedButton* sSpeedButton2;
    TsSpeedButton* sSpeedButton3;
    TsComboBox* sEditText;
    TImage* Image1;
    TsLabelFX* sLabelFX1;
    bool loading = false;
    bool stop = false;

    void Button1Click(QObject* Sender);
    void FormCreate(QObject* Sender);
    void StringGrid1DblClick(QObject* Sender);
    void StringGrid1Click(QObject* Sender);
    void sDirectoryEditChange(QObject* Sender);
    void sSpeedButton3Click(QObject* Sender);
    void sEditTextKeyPress(QObject* Sender, char& Key);
    void sLabelFX1MouseEnter(QObject* Sender);
    void sLabelFX1MouseLeave(QObject* Sender);
    void sLabelFX1Click(QObject* Sender);

    // How the window's runs give their turns: time-sliced unless a test or a benchmark asks
    // otherwise.
    const search::RunOptions& runOptions() const { return m_runOptions; }
    void setRunOptions(const search::RunOptions& options) { m_runOptions = options; }
    // How the window runs a search: search::runSearch with runOptions(), unless a test puts
    // another run of the same contract in its place (one with a turn at every point).
    using SearchRun = std::function<void(search::SearchHost& host, std::string_view folderText,
                                         std::string_view mask)>;
    void setSearchRun(SearchRun run) { m_searchRun = std::move(run); }
    // When a run's rows and status text reach the screen; a test hands in a clock of its own.
    void setShowClock(ShowClock clock) { m_showClock = std::move(clock); }
    bool searching() const { return m_searching; }

    // Copies hit rows (1-based runs of them, as the grid gives them) to the clipboard, after
    // asking when they are very many; saves hit rows (all by default) as CSV to `path`. Both
    // return at once: the rows are written out by an ExportJob while the window goes on, its
    // progress in the status bar, Esc or "Zrušit" ending it. One job at a time: while one
    // runs, another copy or save is not started, and a search waits for its end.
    void copyRows(const std::vector<TStringGrid::RowRange>& rows);
    void saveRows(const QString& path, std::vector<TStringGrid::RowRange> rows = {});
    void cancelExport();
    // The job that copies or saves rows now; null when none does.
    ExportJob* exportJob() const { return m_export.get(); }

    // The search's view of the window.
    std::string searchText() override;
    bool caseSensitive() override;
    bool wholeWord() override;
    bool searchSubfolders() override;
    search::FileEncoding textEncoding() override;
    bool stopRequested() override;
    void setStatus(std::string_view text) override;
    void turn() override;
    bool append(const search::Hit& hit) override;
    bool wantsContextStarts() const override { return true; }  // for the previews
    bool acceptFile(std::string_view file, const search::OpenedFile& opened) override;
    bool wantsFileStamp() const override { return true; }

    // The preview of the current row: shown at once, or read off the window's thread.
    HitPreviewer* preview() const { return m_preview; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void nameControls();
    void placeOnScreen();
    void connectEvents();
    template <typename Handler>
    void handle(Handler&& handler);
    void showStatus();
    void showRows();  // the rows found so far, and their count in the status bar's tooltip
    void showResultMenu(int row, const QPoint& global);
    // Opens `row`'s file at its hit in a text editor; with none, a plain open when
    // `openWithoutEditor` says so, else nothing.
    void openAtLine(int row, bool openWithoutEditor);
    bool foundAsWholeWord(int row) const;
    void startExport(std::unique_ptr<ExportJob> job);
    void exportEnded();
    void waitForExport();  // inside a run's turn: the rows may not grow while a job reads them

    search::RunOptions m_runOptions;
    SearchRun m_searchRun;  // null: search::runSearch
    bool m_searching = false;
    bool m_closeRequested = false;  // a close that waits for the run to return
    std::string m_status;           // the newest status text, shown at the next turn
    bool m_statusPending = false;
    ShowClock m_showClock;
    QShortcut* m_stopKey = nullptr;  // Esc, while a run or a copy or save is going
    std::string m_editorCommand;     // recent.ini's editor, as read at the start
    // recent.ini's codepage, as read at the start: the page of the encoding option.
    search::FileEncoding m_legacyPage = search::FileEncoding::Windows1250;
    // Whole word as the search last read it, and from which row on each value held: the
    // row's position is that of the space in front of the word exactly when it was on.
    bool m_wordAsRead = false;
    std::vector<std::pair<int, bool>> m_wordFrom;
    int m_rowsAppended = 0;
    HitPreviewer* m_preview = nullptr;
    QLabel* m_changedMark = nullptr;  // in the status bar, while the row's file has changed
    std::optional<ResultModel::Stamp> m_acceptedStamp;  // of the file whose rows come now
    std::unique_ptr<ExportJob> m_export;
    QProgressBar* m_exportProgress = nullptr;  // in the status bar, beside the status text
    QPushButton* m_exportCancel = nullptr;
    QTimer* m_exportShowDelay = nullptr;  // a job that ends soon shows no progress at all
    bool m_searchWaits = false;           // a Search given while a job ran, started at its end
    std::string m_statusBeforeWait;       // what the status said before it told of the wait
};

// The one window, for the parts of the program that reach it without being handed it.
extern TForm1* Form1;

}  // namespace trawlet::window
