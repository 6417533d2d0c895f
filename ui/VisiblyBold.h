#pragma once

#include <QFont>

// A bold face of base that is bold to the eye at base's size. Some faces' bold draws at small sizes
// the very pixels of their regular (the Tahoma copy that stands in for the forms' face does at
// 8 points); then a sans serif face whose bold is visibly heavier stands in, at the same size.
// Measured once per face and size.
QFont VisiblyBold(const QFont &base);

// The ink of the digits drawn in font: the sum of how dark every pixel is, 0 to 255 each.
qint64 InkOfDigits(const QFont &font);
