#pragma once
#include <QPalette>
#include <QTextEdit>

// A skinned read-only text pane without word wrap: every line of text is one pane line and
// long lines scroll sideways; both scroll bars appear when needed. Tab stops are a rich
// edit's, every half inch (48 pixels at 96 dots per inch), not Qt's 80 pixels, so that
// indented source keeps its text in a narrow pane.
class TsRichEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit TsRichEdit(QWidget* parent = nullptr) : QTextEdit(parent) {
        setProperty("skinSection", QStringLiteral("EDIT"));
        setReadOnly(true);
        setLineWrapMode(QTextEdit::NoWrap);
        setAcceptRichText(false);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Keyboard users can still move through the text and copy from it.
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setTabStopDistance(logicalDpiX() / 2.0);
        // The selection shows only while the pane has the focus.
        QPalette colours = palette();
        colours.setColor(QPalette::Inactive, QPalette::Highlight, Qt::transparent);
        colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         colours.color(QPalette::Active, QPalette::Text));
        setPalette(colours);
    }
};
