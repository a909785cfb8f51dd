#include "window/TForm1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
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
#include "window/FileManager.h"
#include "window/Glyphs.h"
#include "window/HitPreview.h"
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
    QWidget::setTabOrder(sCheckBoxWord, sEditText);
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
            [this] { handle([&] { copyRows(*StringGrid1, StringGrid1->SelectedRows()); }); });
    connect(StringGrid1, &TStringGrid::OnContextMenu, this,
            [this](int row, const QPoint& at) { handle([&] { showResultMenu(row, at); }); });
    // The hit line of a row, in the tooltip of its line and position cells.
    StringGrid1->setHitLineText([](const std::string& file, std::int64_t line) {
        constexpr int kHintCharacters = 200;
        return hitLineText(file, line, kHintCharacters);
    });
    // Esc is Stop while a run is going, and nothing at any other time.
    m_stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_stopKey->setContext(Qt::WindowShortcut);
    m_stopKey->setEnabled(false);
    connect(m_stopKey, &QShortcut::activated, this,
            [this] { handle([&] { sSpeedButton3Click(sSpeedButton3); }); });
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
    m_editorCommand = recent.editor;
    StringGrid1->setup();
    sEditText->setEditText(QString());
    sRichEdit1->clear();
    loading = false;
}

void TForm1::Button1Click(QObject*) {
    // A run hands out turns in which this command can arrive again; it must not nest.
    if (m_searching) return;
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
            form.m_stopKey->setEnabled(false);
        }
    } running{*this};
    m_searching = true;
    m_stopKey->setEnabled(true);
    m_shown.invalidate();
    stop = false;
    sRichEdit1->clear();
    StringGrid1->reset();
    m_wordFrom.clear();
    m_rowsAppended = 0;
    showRows();
    search::runSearch(*this, folderText, bytes(sComboBoxMask->currentText()), m_runOptions);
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
    settings::saveRecent(settings::recentIniPath(), state);
}

void TForm1::sSpeedButton3Click(QObject*) { stop = true; }

void TForm1::sEditTextKeyPress(QObject*, char& Key) {
    if (Key == '\r') Button1Click(this);
}

void TForm1::StringGrid1Click(QObject*) {
    const int row = StringGrid1->Row();
    bool isNumber = false;
    std::int64_t line = StringGrid1->Cells(2, row).toLongLong(&isNumber);
    if (!isNumber) line = 0;
    showHitPreview(sRichEdit1, StringGrid1->fileBytes(row), line);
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
    QList<int> rows = StringGrid1->SelectedRows();
    if (!file.empty() && !rows.contains(row)) rows = {row};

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
    QAction* copy = add(QStringLiteral("Kopírovat řádky"), !rows.isEmpty(),
                        [this, rows] { copyRows(*StringGrid1, rows); });
    copy->setShortcut(QKeySequence::Copy);
    menu->addSeparator();
    add(QStringLiteral("Uložit výsledky…"), StringGrid1->RowCount() > 2,
        [this] { saveResults(*StringGrid1, this); });
    // Not exec(): a run goes on while the menu is open, as it does under the mouse.
    menu->popup(global);
}

void TForm1::turn() {
    // Input is taken at every turn. New rows and the status text repaint the grid and the
    // bar, so they reach the screen at most every kShowIntervalMs during a run, which the eye
    // cannot tell from every turn. A run that gives a turn at every point is one that a test
    // steps through point by point, and it shows them at each.
    constexpr qint64 kShowIntervalMs = 40;
    if (m_runOptions.turns == search::TurnPolicy::EveryPoint || !m_shown.isValid() ||
        m_shown.hasExpired(kShowIntervalMs)) {
        showRows();
        showStatus();
        m_shown.start();
    }
    Application->ProcessMessages();
}

void TForm1::append(std::string_view file, std::int64_t line, std::int64_t position) {
    StringGrid1->addresult(file, line, position);
    ++m_rowsAppended;
    if (m_wordFrom.empty() || m_wordFrom.back().second != m_wordAsRead)
        m_wordFrom.emplace_back(m_rowsAppended, m_wordAsRead);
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

void TForm1::closeEvent(QCloseEvent* event) {
    if (m_searching) {
        // The run holds the thread; the window goes when the run has returned.
        m_closeRequested = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace trawlet::window
