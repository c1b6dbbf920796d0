#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

#include <cstdint>

namespace pelvorin {
}
using namespace pelvorin;

// One page of a TIFF as the tests compare them: its tags and its decoded pixels.
struct TiffPage {
    QSize size;
    float xResolution = 0;
    float yResolution = 0;
    uint16_t compression = 0;
    uint16_t bitsPerSample = 0;
    uint16_t samplesPerPixel = 0;
    uint16_t photometric = 0;
    QByteArray pixels;

    bool operator==(const TiffPage &other) const = default;
};

// Every page of a TIFF file; none when it cannot be read as one.
QList<TiffPage> ReadTiffPages(const QString &path);

// The texts a page records about where it comes from.
struct TiffTexts {
    QString documentName;
    QString description;
    QString software;
    int pageNumber = -1; // from 0
    int pageTotal = -1;
};

// Those of every page of a TIFF file.
QList<TiffTexts> ReadTiffTexts(const QString &path);
