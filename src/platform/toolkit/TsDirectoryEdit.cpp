#include "platform/toolkit/TsDirectoryEdit.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QValidator>

#include "platform/toolkit/PathText.h"

// QLineEdit's own limit would also cut a text the program sets, so typing is held back by a
// validator instead: an edit may not make a text longer than the limit grow any further.
class TypingLimit : public QValidator {
public:
    explicit TypingLimit(TsDirectoryEdit* edit) : QValidator(edit), m_edit(edit) {}
    State validate(QString& input, int&) const override {
        if (input.size() > m_edit->MaxLength && input.size() > m_edit->m_lengthBefore) {
            return Invalid;
        }
        return Acceptable;
    }

private:
    TsDirectoryEdit* m_edit;
};

namespace {

QIcon folderIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x9a, 0x6b, 0x10), 1));
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6.5, 3.5);
    back.lineTo(8.0, 5.0);
    back.lineTo(14.5, 5.0);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.setBrush(QColor(0xf0, 0xc0, 0x50));
    p.drawPath(back);
    QPainterPath front;
    front.moveTo(1.5, 13.5);
    front.lineTo(3.5, 7.5);
    front.lineTo(15.5, 7.5);
    front.lineTo(14.5, 13.5);
    front.closeSubpath();
    p.setBrush(QColor(0xfb, 0xdc, 0x7e));
    p.drawPath(front);
    return QIcon(pixmap);
}

}  // namespace

TsDirectoryEdit::TsDirectoryEdit(QWidget* parent)
    : QLineEdit(parent), m_button(new QToolButton(this)) {
    setProperty("skinSection", QStringLiteral("EDIT"));
    setValidator(new TypingLimit(this));
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_lengthBefore = text.size(); });
    // Whatever the user changes, the text is the path from then on.
    connect(this, &QLineEdit::textEdited, this, [this] { m_pathBytes.reset(); });
    m_button->setObjectName(QStringLiteral("browseButton"));
    m_button->setProperty("skinSection", QStringLiteral("EDITBUTTON"));
    m_button->setIcon(folderIcon());
    m_button->setIconSize(QSize(14, 14));
    m_button->setCursor(Qt::ArrowCursor);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setToolTip(QStringLiteral("Vybrat adresář (Alt+šipka dolů, F4)"));
    m_button->setAccessibleName(QStringLiteral("Procházet"));
    connect(m_button, &QToolButton::clicked, this, &TsDirectoryEdit::Browse);
}

void TsDirectoryEdit::setText(const QString& text) {
    m_pathBytes.reset();
    m_lengthBefore = text.size();
    QLineEdit::setText(text);
}

void TsDirectoryEdit::setPath(const std::string& bytes) {
    setText(pathText(bytes));
    m_pathBytes = bytes;
    m_pathShown = text();
}

std::string TsDirectoryEdit::path() const {
    // A text changed some other way than by typing (QLineEdit's own calls) also decides.
    if (m_pathBytes && text() == m_pathShown) return *m_pathBytes;
    return pathBytes(text());
}

void TsDirectoryEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    const int side = height() - 2;
    m_button->setGeometry(width() - side - 1, 1, side, side);
    setTextMargins(0, 0, side, 0);
}

void TsDirectoryEdit::keyPressEvent(QKeyEvent* event) {
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_F4 && modifiers == Qt::NoModifier) ||
        (event->key() == Qt::Key_Down && modifiers == Qt::AltModifier)) {
        event->accept();
        Browse();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TsDirectoryEdit::Browse() {
    const QString wanted = text().isEmpty() ? InitialDir : text();
    QFileDialog dialog(window());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!wanted.isEmpty() && QFileInfo(wanted).isDir()) {
        dialog.setDirectory(wanted);
        QDir::setCurrent(wanted);
    } else {
        dialog.setDirectory(QDir::rootPath());
    }
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return;
    // The dialog lists only the folders whose names Qt could decode, and encoding such a
    // name gives its bytes back exactly.
    const QString folder = QDir::toNativeSeparators(chosen.first());
    setPath(pathBytes(folder));
    InitialDir = folder;
}
