#pragma once

#include <QString>

class QFont;

// text in lines no wider than width in font: broken between words where a
// word fits, else inside it (a long path breaks at any character); "\n" ends
// a line.
QString BrokenToWidth(const QString& text, const QFont& font, int width);
