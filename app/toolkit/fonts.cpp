#include "app/toolkit/fonts.h"

#include <map>

#include "app/toolkit/text.h"

QString FontFamilyFor(const std::string& designFamily) {
  static const std::map<std::string, QString> substitutes = {
      {"Times New Roman", "Liberation Serif"},
      {"MS Sans Serif", "Liberation Sans"},
  };
  const auto found = substitutes.find(designFamily);
  return found != substitutes.end() ? found->second : ToQt(designFamily);
}

QFont QtFontOf(const TFont& font) {
  QFont qtFont(FontFamilyFor(font.Name));
  qtFont.setPixelSize(font.Height);
  qtFont.setBold(font.Style == FontStyle::Bold || font.Style == FontStyle::BoldItalic);
  qtFont.setItalic(font.Style == FontStyle::Italic || font.Style == FontStyle::BoldItalic);
  return qtFont;
}
