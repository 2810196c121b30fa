#include "app/toolkit/line_breaks.h"

#include <QFont>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

QString BrokenToWidth(const QString& text, const QFont& font, int width) {
  QStringList lines;
  for (const QString& paragraph : text.split('\n')) {
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList broken;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      broken << paragraph.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // The blanks where a line was broken would only widen it; those that
    // begin a line or end the paragraph are the text's.
    for (qsizetype at = 0; at + 1 < broken.size(); ++at) {
      while (broken[at].endsWith(' ')) {
        broken[at].chop(1);
      }
    }
    lines << (broken.isEmpty() ? QStringList{QString()} : broken);
  }
  return lines.join('\n');
}
