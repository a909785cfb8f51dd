#pragma once
#include <QLineEdit>
#include <QString>

#include <optional>
#include <string>

class QToolButton;

// A folder edit with a browse button at its right end. The button opens Qt's own folder
// dialog (so it carries the skin and can make a new folder), starting at the edit's folder,
// or at InitialDir when the edit is empty, provided the folder exists, and at the root of
// the file system otherwise. Typing stops at MaxLength characters; a longer text set by
// the program stays whole, and can then only be shortened by typing. As in a combo box,
// Alt+Down or F4 opens the dialog from the keyboard; the button itself takes no focus.
// A folder's name is bytes and need not be valid UTF-8, but the edit shows characters: a
// path set as bytes (or chosen in the dialog) is shown decoded, with what cannot be shown
// as U+FFFD, and its bytes are kept beside the text and handed out by path() for as long as
// the shown text is not edited. An edit drops them: from then on the text is the path.
class TsDirectoryEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TsDirectoryEdit(QWidget* parent = nullptr);

    QString InitialDir;
    int MaxLength = 255;  // characters the user may type; QLineEdit's own limit stays off

    // The text as set by the program: kept whole, whatever its length. (QLineEdit's own
    // setText would leave the typing limit unenforced after a text longer than it.)
    void setText(const QString& text);

    // The folder as bytes for the file system (UTF-8 where the text decides), shown as
    // the edit can; path() gives these very bytes back until the user edits the text.
    void setPath(const std::string& bytes);
    std::string path() const;

    QToolButton* browseButton() const { return m_button; }
    void Browse();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TypingLimit;
    QToolButton* m_button;
    qsizetype m_lengthBefore = 0;
    std::optional<std::string> m_pathBytes;  // set by setPath(); valid while m_pathShown shows
    QString m_pathShown;
};
