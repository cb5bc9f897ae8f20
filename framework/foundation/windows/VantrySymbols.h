#pragma once

#include <QIcon>
#include <QString>

// The framework's glyph of a symbol name, described by description, pointSize points square, drawn
// in the palette's text colour at 1x and 2x; an empty icon when the program has no drawing of that
// name (the image-resources bundle is missing, say).
QIcon vantrySymbol(const QString& name, const QString& description, int pointSize);

// The application's icon: the one the application was given, else the drawn icon in the resource
// folder; an empty icon when there is neither.
QIcon vantryApplicationIcon();
