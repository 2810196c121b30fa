#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <optional>
#include <string>

namespace Colors {
inline const QColor Black{0, 0, 0};
inline const QColor White{255, 255, 255};
inline const QColor Teal{0, 128, 128};
inline const QColor Olive{128, 128, 0};
inline const QColor Green{0, 128, 0};
inline const QColor Blue{0, 0, 255};
inline const QColor Red{255, 0, 0};
inline const QColor Aqua{0, 255, 255};
}  // namespace Colors

enum class FontStyle { Regular, Bold, Italic, BoldItalic };

// A font as the designs give it: a family, the character height in pixels, a
// style and a colour (none: the system's text colour).
struct TFont {
  TFont(std::string name, int height, FontStyle style = FontStyle::Regular,
        std::optional<QColor> color = std::nullopt)
      : Name(std::move(name)), Height(height), Style(style), Color(color) {}
  std::string Name;
  int Height;
  FontStyle Style;
  std::optional<QColor> Color;
};

// The installed family that stands in for a design's family.
QString FontFamilyFor(const std::string& designFamily);
QFont QtFontOf(const TFont& font);
