#pragma once

// The logo picture of Image1: a baseline JPEG stored in the program's resources and
// decoded with libjpeg, the product's own decoder (not Qt's image plugins).

#include <QByteArray>
#include <QImage>

// Decodes JPEG data into an RGB image; a null image when the data is not a JPEG
// that libjpeg can read.
QImage decodeJpeg(const QByteArray& data);

// The logo as stored with the window (512 x 384).
QImage logoImage();
