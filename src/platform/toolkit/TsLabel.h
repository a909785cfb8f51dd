#pragma once
#include <QLabel>

// A plain text label on a skinned panel, in the labels' black.
class TsLabel : public QLabel {
    Q_OBJECT
public:
    explicit TsLabel(const QString& caption, QWidget* parent = nullptr) : QLabel(caption, parent) {
        setProperty("skinSection", QStringLiteral("LABEL"));
    }
};
