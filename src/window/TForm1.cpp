#include "window/TForm1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <new>
#include <vector>

#include "platform/toolkit/BidiMarks.h"
#include "platform/toolkit/TApplication.h"
#include "platform/toolkit/TImage.h"
#include "platform/toolkit/TStringGrid.h"
#include "platform/toolkit/TsBevel.h"
#include "platform/toolkit/TsCheckBox.h"
#include "platform/toolkit/TsComboBox.h"
#include "platform/toolkit/TsDirectoryEdit.h"
#include "platform/toolkit/TsLabel.h"
#include "platform/toolkit/TsLabelFX.h"
#include "platform/toolkit/TsPanel.h"
#include "platform/toolkit/TsRichEdit.h"
#include "platform/toolkit/TsSkinManager.h"
#include "platform/toolkit/TsSkinProvider.h"
#include "platform/toolkit/TsSpeedButton.h"
#include "platform/toolkit/TsSplitter.h"
#include "platform/toolkit/TsStatusBar.h"
#include "platform/win32.h"
#include "search/EInOutError.h"
#include "search/FolderValue.h"
#include "search/Refusal.h"
#include "search/Search.h"
#include "settings/RecentSettings.h"
#include "window/ExportJob.h"
#include "window/FileManager.h"
#include "window/Glyphs.h"
#include "window/HitPreview.h"
#include "window/HitPreviewer.h"
#include "window/OpenAtLine.h"
#include "window/ResultExport.h"
#include "window/StartProgram.h"
#include "window/Startup.h"
#include "window/WindowFont.h"

namespace trawlet::window {

TForm1* Form1 = nullptr;

namespace {

using search::folderValue;

// The maker of the program, as the link label names it, and the host of its product page.
const QString kMakerCredit = QStringLiteral("© Vlečná síť software");
constexpr char kMakerHost[] = "www.vlecnasit.cz";
// The same address as the metainfo's homepage and debian/control's Homepage.
const std::string kProductPage = std::string("https://") + kMakerHost + "/trawlet/";

// A copy of more rows than this asks first: its text may take gigabytes of the clipboard.
constexpr std::size_t kAskBeforeCopying = 1'000'000;
// A job that ends within this time shows no progress: the bar would only flash.
constexpr int kProgressDelayMs = 500;

std::string bytes(const QString& text) { return text.toUtf8().toStdString(); }

QString fromBytes(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::vector<std::string> itemBytes(const QStringList& items) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(items.size()));
    for (const QString& item : items) out.push_back(bytes(item));
    return out;
}

QStringList itemTexts(const std::vector<std::string>& items) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(items.size()));
    for (const std::string& item : items) out << fromBytes(item);
    return out;
}

// The controls whose text is black rather than the desktop's text colour.
void makeBlack(QWidget* control) {
    QPalette palette = control->palette();
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(role, Qt::black);
    }
    control->setPalette(palette);
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    Form1 = this;
    createControls();
    connectEvents();
    FormCreate(this);
}

TForm1::~TForm1() {
    // The job reads the grid's rows: it ends before the grid goes.
    m_export.reset();
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::createControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kProgramTitle));
    // The skin's style sheet re-resolves the fonts of the controls it draws from the
    // application's font, so the window's font is made the application's as well; the
    // dialogs share it.
    QApplication::setFont(windowFont());
    setFont(windowFont());
    move(247, 141);
    resize(670, 406);

    sSkinManager1 = new TsSkinManager(this);
    sSkinManager1->setObjectName(QStringLiteral("sSkinManager1"));
    sSkinManager1->setActive(true);
    sSkinProvider1 = new TsSkinProvider(this);
    sSkinProvider1->setObjectName(QStringLiteral("sSkinProvider1"));

    sPanel1 = new TsPanel(this);
    sPanel1->setObjectName(QStringLiteral("sPanel1"));
    sPanel1->setFixedHeight(153);
    sPanel1->resize(670, 153);

    const auto named = [](QWidget* control, const char* name) {
        control->setObjectName(QString::fromLatin1(name));
        return control;
    };

    // Labels take the width of their caption, as in the desktop toolkit's own labels.
    const auto fitted = [](QLabel* label, QRect bounds) {
        bounds.setWidth(std::max(bounds.width(), label->sizeHint().width()));
        return bounds;
    };

    sLabel1 = new TsLabel(QStringLiteral("Cesta:"), sPanel1);
    sPanel1->place(named(sLabel1, "sLabel1"), fitted(sLabel1, {16, 20, 30, 13}));
    sDirectoryEdit = new TsDirectoryEdit(sPanel1);
    sDirectoryEdit->MaxLength = 255;
    sPanel1->place(named(sDirectoryEdit, "sDirectoryEdit"), {48, 16, 337, 21});
    sLabel2 = new TsLabel(QStringLiteral("Maska:"), sPanel1);
    sPanel1->place(named(sLabel2, "sLabel2"), fitted(sLabel2, {11, 53, 35, 13}));
    sComboBoxMask = new TsComboBox(sPanel1);
    sComboBoxMask->setEditText(QStringLiteral("*.*"));
    sPanel1->place(named(sComboBoxMask, "sComboBoxMask"), {48, 48, 337, 21});
    sCheckBoxSubDir = new TsCheckBox(QStringLiteral("Prohledat podadresáře"), sPanel1);
    sCheckBoxSubDir->setChecked(true);
    sPanel1->place(named(sCheckBoxSubDir, "sCheckBoxSubDir"), {48, 72, 136, 20});
    sCheckBoxWord = new TsCheckBox(QStringLiteral("Hledat jako celé slovo"), sPanel1);
    sPanel1->place(named(sCheckBoxWord, "sCheckBoxWord"), {232, 72, 133, 20});
    sCheckBoxCaseSensitive = new TsCheckBox(QStringLiteral("Rozlišovat velikost písmen"), sPanel1);
    sPanel1->place(named(sCheckBoxCaseSensitive, "sCheckBoxCaseSensitive"), {48, 92, 153, 20});
    sCheckBoxEncoding = new TsCheckBox(QStringLiteral("Rozpoznávat kódování"), sPanel1);
    sCheckBoxEncoding->setToolTip(
        QStringLiteral("UTF-16 a UTF-8 s BOM dekóduje; řádky, které nejsou platné UTF-8, čte "
                       "jako Windows-1250"));
    sPanel1->place(named(sCheckBoxEncoding, "sCheckBoxEncoding"), {232, 92, 133, 20});
    sBevel1 = new TsBevel(sPanel1);
    sPanel1->place(named(sBevel1, "sBevel1"), {16, 112, 633, 9}, akLeft | akTop | akRight);
    sLabel3 = new TsLabel(QStringLiteral("Text:"), sPanel1);
    sPanel1->place(named(sLabel3, "sLabel3"), fitted(sLabel3, {19, 124, 24, 13}));
    sEditText = new TsComboBox(sPanel1);
    sPanel1->place(named(sEditText, "sEditText"), {48, 120, 337, 21});
    sSpeedButton2 = new TsSpeedButton(sPanel1);
    sSpeedButton2->setGlyph(searchGlyph());
    sSpeedButton2->Blend = 40;
    sSpeedButton2->setToolTip(QStringLiteral("Hledat (Enter v poli Text)"));
    sPanel1->place(named(sSpeedButton2, "sSpeedButton2"), {384, 120, 23, 22});
    sSpeedButton3 = new TsSpeedButton(sPanel1);
    sSpeedButton3->setGlyph(stopGlyph());
    sSpeedButton3->Blend = 40;
    sSpeedButton3->setToolTip(QStringLiteral("Zastavit (Esc)"));
    sPanel1->place(named(sSpeedButton3, "sSpeedButton3"), {408, 120, 23, 22});
    sLabelFX1 = new TsLabelFX(kMakerCredit, sPanel1);
    sLabelFX1->setToolTip(QString::fromStdString(kProductPage));
    sLabelFX1->setCursor(Qt::PointingHandCursor);
    sPanel1->place(named(sLabelFX1, "sLabelFX1"), {480, 120, 176, 21}, akTop | akRight);
    Image1 = new TImage(sPanel1);
    // Sized to its picture, and it has none.
    sPanel1->place(named(Image1, "Image1"), {528, 0, 0, 0}, akTop | akRight);

    for (QWidget* black : std::initializer_list<QWidget*>{sLabel1, sLabel2, sLabel3, sDirectoryEdit,
                                                          sComboBoxMask, sEditText, sLabelFX1}) {
        makeBlack(black);
    }

    sSplitter1 = new TsSplitter(this);
    sSplitter1->setObjectName(QStringLiteral("sSplitter1"));
    StringGrid1 = new TStringGrid(sSplitter1);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setMinimumWidth(sSplitter1->MinSize);
    sRichEdit1 = new TsRichEdit(sSplitter1);
    sRichEdit1->setObjectName(QStringLiteral("sRichEdit1"));
    sRichEdit1->setMinimumWidth(sSplitter1->MinSize);
    makeBlack(sRichEdit1);
    m_preview = new HitPreviewer(sRichEdit1, this);
    sSplitter1->addWidget(StringGrid1);
    sSplitter1->addWidget(sRichEdit1);
    sSplitter1->setCollapsible(0, false);
    sSplitter1->setCollapsible(1, true);
    // A wider window widens the list; the preview keeps its width.
    sSplitter1->setStretchFactor(0, 1);
    sSplitter1->setStretchFactor(1, 0);
    sSplitter1->setSizes({437, 231});

    sStatusBar1 = new TsStatusBar(this);
    sStatusBar1->setObjectName(QStringLiteral("sStatusBar1"));
    sStatusBar1->setFixedHeight(19);
    // A copy's or a save's progress, beside the status text and never in its place.
    m_exportProgress = new QProgressBar(sStatusBar1);
    m_exportProgress->setObjectName(QStringLiteral("exportProgress"));
    m_exportProgress->setFixedSize(190, 15);
    m_exportProgress->setTextVisible(true);
    m_exportProgress->setAlignment(Qt::AlignCenter);
    m_exportCancel = new QPushButton(QStringLiteral("Zrušit"), sStatusBar1);
    m_exportCancel->setObjectName(QStringLiteral("exportCancel"));
    m_exportCancel->setFixedHeight(17);
    m_exportCancel->setFocusPolicy(Qt::NoFocus);
    m_exportCancel->setToolTip(QStringLiteral("Zrušit (Esc)"));
    // Beside the status text too: the current row's file is not what the search read.
    m_changedMark = new QLabel(QStringLiteral("Soubor se od hledání změnil"), sStatusBar1);
    m_changedMark->setObjectName(QStringLiteral("changedMark"));
    m_changedMark->setToolTip(
        QStringLiteral("Náhled ukazuje soubor, jak je teď; řádek hledání se mohl posunout."));
    sStatusBar1->addPermanentWidget(m_changedMark);
    m_changedMark->hide();
    sStatusBar1->addPermanentWidget(m_exportProgress);
    sStatusBar1->addPermanentWidget(m_exportCancel);
    m_exportProgress->hide();
    m_exportCancel->hide();
    m_exportShowDelay = new QTimer(this);
    m_exportShowDelay->setSingleShot(true);
    m_exportShowDelay->setInterval(kProgressDelayMs);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(sPanel1);
    layout->addWidget(sSplitter1, 1);
    layout->addWidget(sStatusBar1);

    QWidget::setTabOrder(StringGrid1, sDirectoryEdit);
    QWidget::setTabOrder(sDirectoryEdit, sComboBoxMask);
    QWidget::setTabOrder(sComboBoxMask, sCheckBoxSubDir);
    QWidget::setTabOrder(sCheckBoxSubDir, sCheckBoxCaseSensitive);
    QWidget::setTabOrder(sCheckBoxCaseSensitive, sCheckBoxWord);
    QWidget::setTabOrder(sCheckBoxWord, sCheckBoxEncoding);
    QWidget::setTabOrder(sCheckBoxEncoding, sEditText);
    QWidget::setTabOrder(sEditText, sRichEdit1);
    StringGrid1->setFocus();
    nameControls();
    placeOnScreen();
}

void TForm1::nameControls() {
    // What a screen reader says for each control: a field is named by its label's caption
    // (and the label points at it), a button by what it does.
    const struct {
        TsLabel* label;
        QWidget* field;
    } kFields[] = {
        {sLabel1, sDirectoryEdit},
        {sLabel2, sComboBoxMask},
        {sLabel3, sEditText},
    };
    for (const auto& f : kFields) {
        f.label->setBuddy(f.field);
        QString caption = f.label->text();
        if (caption.endsWith(QLatin1Char(':'))) caption.chop(1);
        f.field->setAccessibleName(caption);
    }
    sSpeedButton2->setAccessibleName(QStringLiteral("Hledat"));
    sSpeedButton3->setAccessibleName(QStringLiteral("Zastavit"));
    StringGrid1->setAccessibleName(QStringLiteral("Výsledky"));
    sRichEdit1->setAccessibleName(QStringLiteral("Náhled"));
    sStatusBar1->setAccessibleName(QStringLiteral("Stav hledání"));
}

void TForm1::placeOnScreen() {
    // The window opens at its own place when its frame fits the screen's free area (which a
    // small or scaled screen may not give); otherwise it is moved, and if need be shrunk,
    // into that area. The frame is not known before the window is shown: it is taken as the
    // usual one, 4 pixels at the sides and the bottom and a 30-pixel title bar.
    const QPoint wanted(247, 141);
    const QMargins frame(4, 30, 4, 4);
    QScreen* screen = QGuiApplication::screenAt(wanted);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize outer = size().grownBy(frame).boundedTo(area.size());
    const int right = area.left() + area.width() - outer.width();
    const int bottom = area.top() + area.height() - outer.height();
    const QPoint at(std::clamp(wanted.x(), area.left(), right),
                    std::clamp(wanted.y(), area.top(), bottom));
    resize(outer.shrunkBy(frame));
    move(at);
}

void TForm1::connectEvents() {
    connect(sSpeedButton2, &QAbstractButton::clicked, this,
            [this] { handle([&] { Button1Click(sSpeedButton2); }); });
    connect(sSpeedButton3, &QAbstractButton::clicked, this,
            [this] { handle([&] { sSpeedButton3Click(sSpeedButton3); }); });
    connect(StringGrid1, &TStringGrid::OnClick, this,
            [this] { handle([&] { StringGrid1Click(StringGrid1); }); });
    connect(StringGrid1, &TStringGrid::OnDblClick, this,
            [this] { handle([&] { StringGrid1DblClick(StringGrid1); }); });
    connect(sLabelFX1, &TsLabelFX::OnMouseEnter, this,
            [this] { handle([&] { sLabelFX1MouseEnter(sLabelFX1); }); });
    connect(sLabelFX1, &TsLabelFX::OnMouseLeave, this,
            [this] { handle([&] { sLabelFX1MouseLeave(sLabelFX1); }); });
    connect(sLabelFX1, &TsLabelFX::OnClick, this,
            [this] { handle([&] { sLabelFX1Click(sLabelFX1); }); });
    // Enter on the list opens as a double-click does, Ctrl+Enter at the hit's line in an
    // editor; Ctrl+C copies the rows marked.
    connect(StringGrid1, &TStringGrid::OnReturn, this,
            [this] { handle([&] { StringGrid1DblClick(StringGrid1); }); });
    connect(StringGrid1, &TStringGrid::OnControlReturn, this,
            [this] { handle([&] { openAtLine(StringGrid1->Row(), true); }); });
    connect(StringGrid1, &TStringGrid::OnCopy, this,
            [this] { handle([&] { copyRows(StringGrid1->SelectedRanges()); }); });
    connect(StringGrid1, &TStringGrid::OnContextMenu, this,
            [this](int row, const QPoint& at) { handle([&] { showResultMenu(row, at); }); });
    connect(m_preview, &HitPreviewer::changedSinceSearch, this,
            [this](bool changed) { m_changedMark->setVisible(changed); });
    // The hit line of a row, in the tooltip of its line and position cells.
    StringGrid1->setHitLineText([this](const std::string& file, std::int64_t line) {
        constexpr int kHintCharacters = 200;
        return hitLineText(file, line, kHintCharacters, textEncoding());
    });
    // Esc ends a copy or a save while one is going, else it is Stop while a run is going,
    // and nothing at any other time.
    m_stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_stopKey->setContext(Qt::WindowShortcut);
    m_stopKey->setEnabled(false);
    connect(m_stopKey, &QShortcut::activated, this, [this] {
        handle([&] {
            if (m_export)
                cancelExport();
            else
                sSpeedButton3Click(sSpeedButton3);
        });
    });
    connect(m_exportCancel, &QPushButton::clicked, this,
            [this] { handle([&] { cancelExport(); }); });
    connect(m_exportShowDelay, &QTimer::timeout, this, [this] {
        if (!m_export) return;
        m_exportProgress->show();
        m_exportCancel->show();
    });
    // The box forwards the keys its line edit does not take, Enter among them, to itself.
    sEditText->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sEditText && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            char typed = '\r';
            handle([&] { sEditTextKeyPress(sEditText, typed); });
        }
    }
    // The key goes on to the box's own handling either way.
    return QWidget::eventFilter(watched, event);
}

template <typename Handler>
void TForm1::handle(Handler&& handler) {
    const auto showFailure = [](std::string_view message) {
        Application->ShowException(fromBytes(search::errorBoxText(message)));
    };
    try {
        handler();
    } catch (const std::bad_alloc&) {
        showFailure("Out of memory");
    } catch (const std::exception& failure) {
        showFailure(failure.what());
    } catch (...) {
        showFailure("Neznámá chyba");
    }
    // A close that came during a run is carried out once the run's handler is over.
    if (m_closeRequested && !m_searching) {
        m_closeRequested = false;
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

void TForm1::FormCreate(QObject*) {
    loading = true;
    const settings::RecentState recent = settings::loadRecent(settings::recentIniPath());
    sDirectoryEdit->setPath(recent.path);
    sDirectoryEdit->InitialDir = sDirectoryEdit->text();
    sComboBoxMask->setItems(itemTexts(recent.masks));
    sEditText->setItems(itemTexts(recent.texts));
    sCheckBoxSubDir->setChecked(recent.subdir);
    sCheckBoxCaseSensitive->setChecked(recent.caseSensitive);
    sCheckBoxWord->setChecked(recent.word);
    sCheckBoxEncoding->setChecked(recent.encoding);
    m_legacyPage =
        search::codePageNamed(recent.codePage).value_or(search::FileEncoding::Windows1250);
    m_editorCommand = recent.editor;
    StringGrid1->setup();
    sEditText->setEditText(QString());
    m_preview->clear();
    loading = false;
}

void TForm1::Button1Click(QObject*) {
    // A run hands out turns in which this command can arrive again; it must not nest.
    if (m_searching) return;
    if (m_export) {
        // The job reads the rows a search would clear: the search starts when it ends.
        if (!m_searchWaits) m_statusBeforeWait = m_status;
        m_searchWaits = true;
        setStatus(m_export->kind() == ExportJob::Kind::Copy
                      ? "Hledání začne po dokončení kopírování řádků (Esc kopírování zruší)"
                      : "Hledání začne po dokončení ukládání výsledků (Esc ukládání zruší)");
        showStatus();
        return;
    }
    const std::string folderText = sDirectoryEdit->path();
    if (const std::string_view refused = search::refusal(folderText, searchText());
        !refused.empty()) {
        Application->ShowMessage(fromBytes(refused));
        return;
    }
    sDirectoryEditChange(this);

    // Whatever way the run ends, the last rows and the last status text reach the screen.
    struct Running {
        TForm1& form;
        ~Running() {
            form.showRows();
            form.showStatus();
            form.m_searching = false;
            form.m_stopKey->setEnabled(form.m_export != nullptr);
        }
    } running{*this};
    m_searching = true;
    m_stopKey->setEnabled(true);
    m_showClock.restart();
    stop = false;
    m_preview->clear();
    StringGrid1->reset();
    m_wordFrom.clear();
    m_rowsAppended = 0;
    showRows();
    const std::string mask = bytes(sComboBoxMask->currentText());
    if (m_searchRun)
        m_searchRun(*this, folderText, mask);
    else
        search::runSearch(*this, folderText, mask, m_runOptions);
}

void TForm1::sDirectoryEditChange(QObject*) {
    if (loading) return;
    settings::RecentState state;
    state.masks = itemBytes(sComboBoxMask->Items());
    state.texts = itemBytes(sEditText->Items());
    settings::updateHistories(state, bytes(sComboBoxMask->currentText()),
                              bytes(sEditText->currentText()));
    sComboBoxMask->setItems(itemTexts(state.masks));
    sEditText->setItems(itemTexts(state.texts));
    state.path = folderValue(sDirectoryEdit->path());
    state.subdir = sCheckBoxSubDir->isChecked();
    state.caseSensitive = sCheckBoxCaseSensitive->isChecked();
    state.word = sCheckBoxWord->isChecked();
    state.encoding = sCheckBoxEncoding->isChecked();
    settings::saveRecent(settings::recentIniPath(), state);
}

void TForm1::sSpeedButton3Click(QObject*) {
    stop = true;
    if (m_searchWaits) {
        // Stop takes back a search that waits for a copy or a save.
        m_searchWaits = false;
        setStatus(m_statusBeforeWait);
        showStatus();
    }
}

void TForm1::sEditTextKeyPress(QObject*, char& Key) {
    if (Key == '\r') Button1Click(this);
}

void TForm1::StringGrid1Click(QObject*) {
    const int row = StringGrid1->Row();
    bool isNumber = false;
    std::int64_t line = StringGrid1->Cells(2, row).toLongLong(&isNumber);
    if (!isNumber) line = 0;
    std::optional<search::FileStamp> searched;
    if (const auto stamp = StringGrid1->fileStamp(row)) searched = {stamp->size, stamp->lastWrite};
    // Read by the option as it is now: ticking it after a search shows the decoded lines.
    m_preview->show(StringGrid1->fileBytes(row), line, searched, textEncoding(),
                    StringGrid1->contextStart(row));
}

void TForm1::StringGrid1DblClick(QObject*) {
    openHitFile(StringGrid1->fileBytes(StringGrid1->Row()));
}

void TForm1::sLabelFX1MouseEnter(QObject*) {
    QFont font = sLabelFX1->font();
    font.setUnderline(true);
    sLabelFX1->setFont(font);
}

void TForm1::sLabelFX1MouseLeave(QObject*) {
    QFont font = sLabelFX1->font();
    font.setUnderline(false);
    sLabelFX1->setFont(font);
}

void TForm1::sLabelFX1Click(QObject*) {
    // Whether a browser opens is the desktop's matter; nothing is reported either way.
    platform::ShellExecuteA(nullptr, "open", kProductPage.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::string TForm1::searchText() { return bytes(sEditText->currentText()); }

bool TForm1::caseSensitive() { return sCheckBoxCaseSensitive->isChecked(); }

bool TForm1::wholeWord() {
    m_wordAsRead = sCheckBoxWord->isChecked();
    return m_wordAsRead;
}

bool TForm1::searchSubfolders() { return sCheckBoxSubDir->isChecked(); }

search::FileEncoding TForm1::textEncoding() {
    return sCheckBoxEncoding->isChecked() ? m_legacyPage : search::FileEncoding::Bytes;
}

bool TForm1::stopRequested() { return stop; }

void TForm1::setStatus(std::string_view text) {
    // Kept until the next turn: a status per file must not cost a repaint per file.
    m_status.assign(text);
    m_statusPending = true;
}

void TForm1::showStatus() {
    if (!m_statusPending) return;
    m_statusPending = false;
    // The status names files: their bidirectional controls must not reorder the line.
    sStatusBar1->setSimpleText(withBidiMarks(fromBytes(m_status)));
}

void TForm1::showRows() {
    StringGrid1->flushRows();
    const QString count = QStringLiteral("Nalezeno řádků: %1, souborů: %2")
                              .arg(StringGrid1->RowCount() - 2)
                              .arg(StringGrid1->FileCount());
    if (sStatusBar1->toolTip() != count) sStatusBar1->setToolTip(count);
}

void TForm1::showResultMenu(int row, const QPoint& global) {
    // A row's own actions act on the row the menu was opened on, which need not be the
    // current row; the copy takes the marked rows when that row is one of them.
    const std::string file = StringGrid1->fileBytes(row);
    std::vector<TStringGrid::RowRange> rows = StringGrid1->SelectedRanges();
    if (!file.empty() && !StringGrid1->RowSelected(row)) rows = {{row, row}};

    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    const auto add = [&](const QString& text, bool enabled, auto action) {
        QAction* item = menu->addAction(text);
        item->setEnabled(enabled);
        connect(item, &QAction::triggered, this, [this, action] { handle(action); });
        return item;
    };
    add(QStringLiteral("Otevřít"), !file.empty(), [file] { openHitFile(file); });
    // Named after the row's line; chosen now, so that the tooltip tells which editor opens
    // it, or why none can.
    const EditorChoice editor = file.empty() ? EditorChoice{} : chooseEditor(file, m_editorCommand);
    QAction* atLine =
        add(file.empty() ? QStringLiteral("Otevřít na řádku")
                         : QStringLiteral("Otevřít na řádku %1").arg(StringGrid1->Cells(2, row)),
            editor.kind != EditorChoice::Kind::None, [this, row] { openAtLine(row, false); });
    atLine->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter));  // shown as "Ctrl+Enter"
    if (!file.empty()) atLine->setToolTip(editor.description);
    add(QStringLiteral("Otevřít složku"), !file.empty(),
        [this, file] { showInFileManager(file, this); });
    menu->addSeparator();
    add(QStringLiteral("Kopírovat cestu"), !file.empty(), [file] { copyPath(file); });
    QAction* copy =
        add(QStringLiteral("Kopírovat řádky"), !rows.empty(), [this, rows] { copyRows(rows); });
    copy->setShortcut(QKeySequence::Copy);
    menu->addSeparator();
    add(QStringLiteral("Uložit výsledky…"), StringGrid1->RowCount() > 2, [this] {
        if (const QString path = askResultsPath(this); !path.isEmpty()) saveRows(path);
    });
    // Not exec(): a run goes on while the menu is open, as it does under the mouse.
    menu->popup(global);
}

void TForm1::turn() {
    // Input is taken at every turn. New rows and the status text repaint the grid and the
    // bar, so during a run they reach the screen only when the show clock says they are due.
    if (m_showClock.due()) {
        showRows();
        showStatus();
    }
    Application->ProcessMessages();
    if (m_export) waitForExport();
}

void TForm1::copyRows(const std::vector<TStringGrid::RowRange>& rows) {
    if (m_export) return;
    std::vector<ExportJob::Range> ranges;
    std::size_t total = 0;
    for (const auto& r : rows) {
        if (r.first < 1 || r.last < r.first) continue;
        ranges.push_back({static_cast<std::size_t>(r.first) - 1, static_cast<std::size_t>(r.last)});
        total += ranges.back().end - ranges.back().first;
    }
    if (ranges.empty()) return;
    if (total > kAskBeforeCopying) {
        const std::uint64_t size =
            ExportJob::estimatedBytes(StringGrid1->results(), ranges, ExportJob::Kind::Copy);
        const QLocale czech(QLocale::Czech, QLocale::CzechRepublic);
        const QString question =
            QStringLiteral("Kopírovat %1 řádků (asi %2 MB) do schránky?")
                .arg(czech.toString(static_cast<qulonglong>(total)),
                     czech.toString(static_cast<qulonglong>((size + 999'999) / 1'000'000)));
        const int answer = Application->Ask(
            question,
            {QStringLiteral("Kopírovat"), QStringLiteral("Uložit…"), QStringLiteral("Zrušit")});
        if (answer == 1) {
            if (const QString path = askResultsPath(this); !path.isEmpty()) saveRows(path, rows);
            return;
        }
        if (answer != 0) return;
    }
    startExport(std::make_unique<ExportJob>(StringGrid1->results(), std::move(ranges),
                                            ExportJob::Kind::Copy));
}

void TForm1::saveRows(const QString& path, std::vector<TStringGrid::RowRange> rows) {
    if (m_export || path.isEmpty()) return;
    if (rows.empty() && StringGrid1->RowCount() > 2) rows = {{1, StringGrid1->RowCount() - 2}};
    std::vector<ExportJob::Range> ranges;
    for (const auto& r : rows)
        ranges.push_back({static_cast<std::size_t>(r.first) - 1, static_cast<std::size_t>(r.last)});
    startExport(std::make_unique<ExportJob>(StringGrid1->results(), std::move(ranges),
                                            ExportJob::Kind::Save, path));
}

void TForm1::cancelExport() {
    if (m_export) m_export->cancel();
}

void TForm1::startExport(std::unique_ptr<ExportJob> job) {
    m_export = std::move(job);
    const auto total = static_cast<qint64>(m_export->total());
    const auto showProgress = [this](qint64 done, qint64 of) {
        // The bar counts in int; the rows never reach its end (the grid counts in int too).
        m_exportProgress->setRange(0, static_cast<int>(of));
        m_exportProgress->setValue(static_cast<int>(done));
        const QLocale czech(QLocale::Czech, QLocale::CzechRepublic);
        m_exportProgress->setFormat(
            QStringLiteral("%1 z %2 řádků").arg(czech.toString(done), czech.toString(of)));
    };
    showProgress(0, total);
    m_exportProgress->setToolTip(m_export->kind() == ExportJob::Kind::Copy
                                     ? QStringLiteral("Kopírování řádků do schránky")
                                     : QStringLiteral("Ukládání výsledků do ") +
                                           QDir::toNativeSeparators(m_export->path()));
    connect(m_export.get(), &ExportJob::progress, this, showProgress);
    connect(m_export.get(), &ExportJob::finished, this, [this] { handle([&] { exportEnded(); }); });
    m_stopKey->setEnabled(true);
    m_exportShowDelay->start();
}

void TForm1::exportEnded() {
    m_exportShowDelay->stop();
    m_exportProgress->hide();
    m_exportCancel->hide();
    m_stopKey->setEnabled(m_searching);
    // Not destroyed inside its own signal; its thread has ended.
    ExportJob* job = m_export.release();
    job->setParent(this);
    job->deleteLater();
    if (m_searchWaits) {
        m_searchWaits = false;
        QTimer::singleShot(0, this, [this] { handle([&] { Button1Click(this); }); });
    }
    if (job->outcome() == ExportJob::Outcome::Failed) Application->ShowException(job->failure());
}

void TForm1::waitForExport() {
    // The run goes on when the job has ended; the window answers meanwhile, in this loop.
    QEventLoop loop;
    connect(m_export.get(), &ExportJob::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

bool TForm1::append(const search::Hit& hit) {
    StringGrid1->addresult(hit.file, hit.line.value(), hit.position.value(), m_acceptedStamp,
                           hit.contextStart);
    ++m_rowsAppended;
    if (m_wordFrom.empty() || m_wordFrom.back().second != m_wordAsRead)
        m_wordFrom.emplace_back(m_rowsAppended, m_wordAsRead);
    return true;
}

bool TForm1::foundAsWholeWord(int row) const {
    const auto after = std::upper_bound(m_wordFrom.begin(), m_wordFrom.end(), row,
                                        [](int r, const auto& from) { return r < from.first; });
    return after != m_wordFrom.begin() && std::prev(after)->second;
}

void TForm1::openAtLine(int row, bool openWithoutEditor) {
    const std::string file = StringGrid1->fileBytes(row);
    if (file.empty()) return;
    const EditorChoice choice = chooseEditor(file, m_editorCommand);
    const HitSpot spot = hitSpot(file, StringGrid1->Cells(2, row).toLongLong(),
                                 StringGrid1->Cells(3, row).toLongLong(), foundAsWholeWord(row));
    const EditorCommand command = editorCommand(choice, file, spot);
    if (!command.refusal.empty()) {
        Application->ShowMessage(fromBytes(command.refusal));
        return;
    }
    if (command.arguments.empty()) {
        if (openWithoutEditor) openHitFile(file);
        return;
    }
    if (const std::string why = startProgram(command.arguments); !why.empty()) {
        Application->ShowMessage(QStringLiteral("Editor se nepodařilo spustit: ") +
                                 commandText(command.arguments) + QLatin1Char('\n') +
                                 fromBytes(why));
    }
}

bool TForm1::acceptFile(std::string_view, const search::OpenedFile& opened) {
    // The file's rows follow before the next file is accepted.
    m_acceptedStamp.reset();
    if (const auto stamp = opened.stamp()) m_acceptedStamp = {stamp->size, stamp->lastWrite};
    return true;
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing takes back a copy or a save: the clipboard would not outlive the program, and a
    // save cancelled leaves no file.
    cancelExport();
    if (m_searching) {
        // The run holds the thread; the window goes when the run has returned.
        m_closeRequested = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace trawlet::window
