#include "app/toolkit/text.h"

QString ToQt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQt(const QString& text) {
  return text.toStdString();
}

QString WithoutAccessKey(const std::string& caption) {
  std::string shown;
  for (std::size_t at = 0; at < caption.size(); ++at) {
    if (caption[at] == '&' && at + 1 < caption.size()) {
      ++at;
    }
    shown += caption[at];
  }
  return ToQt(shown);
}

QString ShownName(std::string_view name) {
  QString shown = ToQt(name);
  shown.replace('\n', QChar(0x240A));  // SYMBOL FOR LINE FEED
  shown.replace('\r', QChar(0x240D));  // SYMBOL FOR CARRIAGE RETURN
  return shown;
}
