#pragma once
#include <QPalette>
#include <QTextEdit>

// A skinned read-only text pane without word wrap: every line of text is one pane line and
// long lines scroll sideways; both scroll bars appear when needed.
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
        // The selection shows only while the pane has the focus.
        QPalette colours = palette();
        colours.setColor(QPalette::Inactive, QPalette::Highlight, Qt::transparent);
        colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         colours.color(QPalette::Active, QPalette::Text));
        setPalette(colours);
    }
};
