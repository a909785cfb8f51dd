/*
 * Tags a QCheckBox with a skin section name and overrides nothing.
 */
#pragma once
#include <QCheckBox>

// A skinned check box.
class TsCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TsCheckBox(const QString& caption, QWidget* parent = nullptr)
        : QCheckBox(caption, parent) {
        // No such property is declared, so Qt stores it dynamically.
        setProperty("skinSection", QStringLiteral("CHECKBOX"));
    }
};
