#pragma once

#include <QString>
#include <string>
#include <string_view>

// Texts between the windows and Qt are UTF-8.
QString ToQt(std::string_view text);
std::string FromQt(const QString& text);

// A file's name or path as a field, a tooltip or a box shows it: a line
// feed or carriage return in the name shows as a visible mark, never as a
// broken line.
QString ShownName(std::string_view name);

// The caption as a label shows it: "&" marks an access key and is not shown,
// "&&" shows one "&".
QString WithoutAccessKey(const std::string& caption);
