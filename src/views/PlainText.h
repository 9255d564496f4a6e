#pragma once

#include <QString>

class QLabel;
class QWidget;

// Text from the TV, the network or files shown as what it is: never as markup,
// never as a keyboard mnemonic, and on one line where the layout has one line.

// The text with each line break (LF, CR, CR LF, VT, FF, U+0085, U+2028, U+2029)
// replaced by one space.
QString oneLineText(const QString& text);

// Shows `text` literally: a name such as "<b>x</b>" or "<img src=...>" stays text.
void setPlainText(QLabel* label, const QString& text);

// setPlainText() of oneLineText(), for a label that has room for one line only.
void setOneLinePlainText(QLabel* label, const QString& text);

// A new label that shows `text` literally.
QLabel* makePlainTextLabel(const QString& text, QWidget* parent = nullptr);

// Text for a button or a menu item: "&" shown as itself rather than underlining
// the next letter, and tabs and line breaks as spaces, since a tab would push the
// rest into the shortcut column of a menu.
QString buttonText(const QString& text);
