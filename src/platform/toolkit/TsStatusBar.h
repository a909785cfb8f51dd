#pragma once
#include <QStatusBar>

// A skinned status bar with one text across its whole width.
class TsStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TsStatusBar(QWidget* parent = nullptr) : QStatusBar(parent) {
        setProperty("skinSection", QStringLiteral("STATUSBAR"));
        setAttribute(Qt::WA_StyledBackground, true);
    }
    QString SimpleText() const { return currentMessage(); }
    void setSimpleText(const QString& text) { showMessage(text); }
};
