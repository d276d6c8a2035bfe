#pragma once
// Pictures for test documents, made without Qt Gui.
#include <QByteArray>

// An RGB PNG of random pixels, stored without compression: it does not shrink, as a photo.
QByteArray noisePng(int width, int height);
