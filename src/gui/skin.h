#pragma once

#include <QString>

class QWidget;

namespace pelvorin {

// The optional skin: a Qt style sheet kept in "x/o.cjs" in the application
// folder. When the file is present the window takes the system's button-face
// colour and the style sheet is applied; otherwise the window stays white.
// Returns whether a skin file was found. Throws Failure when it cannot be loaded.
bool ApplySkin(QWidget &window, const QString &applicationFolder);

// Loads and applies a style sheet file to a window.
class SkinFramework {
public:
    void loadSkin(const QString &path);
    void applyTo(QWidget &window) const;

private:
    QString m_styleSheet;
};

} // namespace pelvorin
