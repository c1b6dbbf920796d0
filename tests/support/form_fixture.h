#pragma once

#include "core/settings/settings_store.h"
#include "gui/form1.h"
#include "gui/main_window.h"
#include "support/fake_dialogs.h"
#include "support/gui_test_main.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <memory>

namespace pelvorin {
}
using namespace pelvorin;

// A main window on scripted dialogs, its own settings file and its own copy of
// the application folder.
struct FormFixture {
    QTemporaryDir dir;
    AppFolderCopy app;
    FakeDialogs dialogs;
    QString settingsFile = dir.filePath(QStringLiteral("config/Tolvenmar.ini"));
    double homePageDraw = 0.5;

    std::unique_ptr<Form1> makeForm()
    {
        const double draw = homePageDraw;
        return std::make_unique<Form1>(Form1Environment{&dialogs, app.path(), settingsFile,
                                                        [draw] { return draw; },
                                                        QStringLiteral("https://home.example/pelvorin")});
    }
    // The whole window: the designed one inside its menu bar and status line.
    std::unique_ptr<MainWindow> makeWindow()
    {
        const double draw = homePageDraw;
        return std::make_unique<MainWindow>(
            Form1Environment{&dialogs, app.path(), settingsFile, [draw] { return draw; },
                             QStringLiteral("https://home.example/pelvorin")});
    }
    SettingsStore store() const { return SettingsStore(settingsFile); }
    QString setting(const char *key) const
    {
        return store().GetSetting(QString::fromLatin1(key), QStringLiteral("<absent>"));
    }
    void save(const char *key, const QString &value) const
    {
        store().SaveSetting(QString::fromLatin1(key), value);
    }
};

template <typename T = QWidget> T *Control(QWidget &form, const char *name)
{
    return form.findChild<T *>(QString::fromLatin1(name));
}

// A user's click on an option button's indicator, at its left edge.
inline void ClickOption(QAbstractButton *option)
{
    QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(5, option->height() / 2));
}

// A pointer move without buttons, delivered to the widget as the window system would.
inline void HoverOver(QWidget *widget)
{
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent move(QEvent::MouseMove, local, widget->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}
