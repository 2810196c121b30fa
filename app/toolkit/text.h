#pragma once

#include <QString>
#include <string>
#include <string_view>

// Texts between the windows and Qt are UTF-8.
QString ToQt(std::string_view text);
std::string FromQt(const QString& text);

// The caption as a label shows it: "&" marks an access key and is not shown,
// "&&" shows one "&".
QString WithoutAccessKey(const std::string& caption);
