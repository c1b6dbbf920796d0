#pragma once

#include "core/settings/converter_layers.h"

#include <QDialog>
#include <QMap>
#include <QSet>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QSpinBox;

namespace pelvorin {

class Dialogs;
class SettingsStore;

// What the TIFFs are and how a run goes, for users without a command line:
// colour, compression, resolution, one TIFF per page, converters at once, the
// time limit and skipping up-to-date files. The converter's choices live in
// the user's own converter settings file, which the command line reads too;
// beside each value stands where it comes from. A value the run would refuse
// is refused here with the run's own message, and nothing is written.
class OutputChoicesDialog : public QDialog {
    Q_OBJECT
public:
    OutputChoicesDialog(SettingsStore &settings, const QString &psFolder, Dialogs &dialogs,
                        QWidget *parent = nullptr);

    // Checks the choices as a run would and saves what changed; false, with
    // the refusal shown, when they cannot be used.
    bool save();
    void accept() override;

private:
    QWidget *createImageChoices();
    QWidget *createRunChoices();
    QLabel *addRow(QFormLayout &form, const QString &label, QWidget *field, const char *name);
    void showConverterValues();
    void fillCompressions(const QString &device, const QString &chosen);
    void colourChosen();
    void restoreDefaults();
    void showOrigins();
    // The value a managed key would have with the controls as they stand.
    QString chosen(const QString &key) const;
    // The value the key has without the user's file, defaults resolved.
    QString inheritedResolved(const QString &key) const;
    bool isUsersOwn(const QString &key) const;
    QMap<QString, QString> userFileValues() const;
    bool saveRunChoices();

    SettingsStore &m_settings;
    Dialogs &m_dialogs;
    ConverterLayers m_layers;
    // Managed keys the user's file sets (until Restore Defaults drops them).
    QSet<QString> m_userKeys;

    QComboBox *m_colour = nullptr;
    QComboBox *m_compression = nullptr;
    QComboBox *m_resolution = nullptr;
    QCheckBox *m_pageFiles = nullptr;
    QSpinBox *m_jobs = nullptr;
    QSpinBox *m_timeLimit = nullptr;
    QCheckBox *m_skipUpToDate = nullptr;
    QMap<QString, QLabel *> m_origins; // by key
    int m_shownJobs = 0;
    int m_shownTimeLimit = 0;
    bool m_shownSkip = false;
};

} // namespace pelvorin
