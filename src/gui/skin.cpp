/*
 * Applies an optional skin when its file is present. The window and selected child widgets get the
 * system button-face colour as an auto-filled background. A UTF-8 style sheet read from that file
 * is then set on the window. SkinFramework holds the sheet text between loadSkin and applyTo.
 */
#include "gui/skin.h"

#include "core/base/failure.h"
#include "core/files/paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStringDecoder>

namespace pelvorin {

namespace {

void SetBackground(QWidget &widget, const QColor &colour)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, colour);
    widget.setPalette(palette);
    // Without auto-fill, the palette's Window colour is not painted behind the widget.
    widget.setAutoFillBackground(true);
}

// Option buttons, check boxes, frames and labels take the window's colour.
bool TakesSkinColour(const QWidget *widget)
{
    // The metaObject test matches plain QFrame objects only, not its subclasses; QLabel is a
    // QFrame subclass and is matched separately.
    return qobject_cast<const QRadioButton *>(widget) || qobject_cast<const QCheckBox *>(widget) ||
           qobject_cast<const QGroupBox *>(widget) || qobject_cast<const QLabel *>(widget) ||
           widget->metaObject() == &QFrame::staticMetaObject;
}

} // namespace

void SkinFramework::loadSkin(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Path/file access error: %1").arg(path),
                      ErrorNumber::PathFileAccessError);
    const QByteArray bytes = file.readAll();
    auto decode = QStringDecoder(QStringDecoder::Utf8);
    // The decoder is checked after the call, so malformed UTF-8 raises a Failure, and m_styleSheet
    // is assigned only when decoding succeeds.
    QString text = decode(bytes);
    if (decode.hasError())
        throw Failure(QStringLiteral("The skin file %1 is not a valid style sheet").arg(path));
    m_styleSheet = text;
}

void SkinFramework::applyTo(QWidget &window) const
{
    window.setStyleSheet(m_styleSheet);
}

bool ApplySkin(QWidget &window, const QString &applicationFolder)
{
    const QString skinFile = applicationFolder + QStringLiteral("/x/o.cjs");
    // Without the file, the window is left untouched and false is returned.
    if (!ListsAsNormalFile(skinFile))
        return false;
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    SetBackground(window, buttonFace);
    for (QWidget *child : window.findChildren<QWidget *>()) {
        if (TakesSkinColour(child))
            SetBackground(*child, buttonFace);
    }
    SkinFramework framework;
    // The colours are set before loading, so a Failure from loadSkin leaves them changed with no
    // style sheet applied.
    framework.loadSkin(skinFile);
    framework.applyTo(window);
    return true;
}

} // namespace pelvorin
