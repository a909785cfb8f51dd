#pragma once
#include <QLineEdit>
#include <QString>

class QToolButton;

// A folder edit with a browse button at its right end. The button opens Qt's own folder
// dialog (so it carries the skin and can make a new folder), starting at the edit's folder,
// or at InitialDir when the edit is empty, provided the folder exists, and at the root of
// the file system otherwise. Typing stops at MaxLength characters; a longer text set by
// the program stays whole, and can then only be shortened by typing.
class TsDirectoryEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TsDirectoryEdit(QWidget* parent = nullptr);

    QString InitialDir;
    int MaxLength = 255;  // characters the user may type; QLineEdit's own limit stays off

    // The text as set by the program: kept whole, whatever its length. (QLineEdit's own
    // setText would leave the typing limit unenforced after a text longer than it.)
    void setText(const QString& text);

    QToolButton* browseButton() const { return m_button; }
    void Browse();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TypingLimit;
    QToolButton* m_button;
    qsizetype m_lengthBefore = 0;
};
