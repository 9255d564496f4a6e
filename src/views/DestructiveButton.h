#pragma once

#include <QPushButton>

// A bordered button whose text is red, for actions that remove or stop something.
class DestructiveButton : public QPushButton {
    Q_OBJECT
public:
    explicit DestructiveButton(const QString& text, QWidget* parent = nullptr);

    static QColor textColor();
};
