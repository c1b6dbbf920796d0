/*
 * Lets a user edit four converter keys (resolution, device, compression, page_files) kept in their
 * own converter settings file, plus three run settings kept in the settings store. The constructor
 * reads the settings layers once, builds both groups, records in m_userKeys which managed keys the
 * user file already sets, then showConverterValues fills each control from the user's value or the
 * resolved inherited one. Every control change reruns showOrigins, which relabels where each value
 * comes from. OK runs save, which checks, then writes only what changed; any failure shows a
 * message and keeps the dialog open.
 */
#include "gui/output_choices_dialog.h"

#include "core/base/failure.h"
#include "core/platform/system_memory.h"
#include "core/report/app_identity.h"
#include "core/settings/converter_settings.h"
#include "core/settings/run_configuration.h"
#include "core/settings/settings_store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace pelvorin {

namespace {

const QString Resolution = QStringLiteral("resolution");
const QString Device = QStringLiteral("device");
const QString Compression = QStringLiteral("compression");
const QString PageFiles = QStringLiteral("page_files");
// Only these keys are decided here: userFileValues starts from the user file's whole map, so any
// other key in it is written back as it was.
const QStringList ManagedKeys = {Resolution, Device, Compression, PageFiles};

// Pairs of device value and shown name, in the order the colour box lists them.
const QList<std::pair<QString, QString>> Colours = {
    {QStringLiteral("tiff24nc"), QStringLiteral("Colour (24-bit)")},
    {QStringLiteral("tiffgray"), QStringLiteral("Grey (8-bit)")},
    {QStringLiteral("tiffg4"), QStringLiteral("Black and white (fax)")},
    {QStringLiteral("tiff32nc"), QStringLiteral("CMYK")},
    {QStringLiteral("tiff48nc"), QStringLiteral("Colour (48-bit)")}};

QString CompressionName(const QString &compression)
{
    static const QMap<QString, QString> names = {{QStringLiteral("lzw"), QStringLiteral("LZW")},
                                                 {QStringLiteral("pack"), QStringLiteral("PackBits")},
                                                 {QStringLiteral("none"), QStringLiteral("None")},
                                                 {QStringLiteral("g4"), QStringLiteral("CCITT G4")},
                                                 {QStringLiteral("g3"), QStringLiteral("CCITT G3")},
                                                 {QStringLiteral("crle"), QStringLiteral("CCITT RLE")}};
    // An unknown code is shown as its own text.
    return names.value(compression, compression);
}

// Shows a value's own text when the list does not know it (a hand-edited file).
void SelectData(QComboBox &box, const QString &value)
{
    int index = box.findData(value);
    // An unknown value is appended with itself as both text and data, so chosen() returns it
    // unchanged and saving keeps it.
    if (index < 0) {
        box.addItem(value, value);
        index = box.count() - 1;
    }
    box.setCurrentIndex(index);
}

QString StoredOrigin(const SettingsStore &settings, Setting setting)
{
    // The marker is passed as the fallback; getting it back means the store holds no value, so the
    // origin is the built-in default.
    const QString absent = QStringLiteral("\x01");
    return settings.GetSetting(setting, absent) == absent ? OriginText(SettingOrigin::BuiltIn)
                                                          : QStringLiteral("your settings");
}

} // namespace

OutputChoicesDialog::OutputChoicesDialog(SettingsStore &settings, const QString &psFolder, Dialogs &dialogs,
                                         QWidget *parent)
    : QDialog(parent), m_settings(settings), m_dialogs(dialogs), m_layers(ConverterLayers::read(psFolder))
{
    setObjectName(QStringLiteral("OutputChoices"));
    setWindowTitle(QStringLiteral("Output Choices"));
    auto *layout = new QVBoxLayout(this);
    auto *where =
        new QLabel(QStringLiteral("Saved in your own converter settings, %1, which the command line "
                                  "reads too. Beside each value: where it comes from.")
                       .arg(QDir::toNativeSeparators(m_layers.userFile())),
                   this);
    where->setWordWrap(true);
    layout->addWidget(where);
    // A refusal is shown but the dialog stays usable, so the user can choose values that pass the
    // check.
    if (const auto &refused = m_layers.refusal()) {
        auto *problem = new QLabel(ConverterSettingsRefusalText(*refused), this);
        problem->setObjectName(QStringLiteral("settingsProblem"));
        problem->setWordWrap(true);
        layout->addWidget(problem);
    }
    layout->addWidget(createImageChoices());
    layout->addWidget(createRunChoices());
    auto *buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
    buttons->button(QDialogButtonBox::RestoreDefaults)
        ->setToolTip(QStringLiteral("Take the program's and the system's values instead of your own"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            &OutputChoicesDialog::restoreDefaults);
    layout->addWidget(buttons);
    // Filled before showConverterValues, whose shown() lookup and the origin labels both depend on
    // it.
    for (const QString &key : ManagedKeys)
        if (m_layers.userValues().contains(key))
            m_userKeys.insert(key);
    showConverterValues();
}

QLabel *OutputChoicesDialog::addRow(QFormLayout &form, const QString &label, QWidget *field, const char *name)
{
    // For example, name "colour" gives the objects "colourChoice" and "colourOrigin".
    field->setObjectName(QString::fromLatin1(name) + QStringLiteral("Choice"));
    auto *origin = new QLabel(field->parentWidget());
    origin->setObjectName(QString::fromLatin1(name) + QStringLiteral("Origin"));
    auto *row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(origin);
    form.addRow(label, row);
    // The row's label names the field for the keyboard (its mnemonic) and for screen readers.
    if (auto *caption = qobject_cast<QLabel *>(form.labelForField(row)))
        caption->setBuddy(field);
    field->setAccessibleDescription(QStringLiteral("Where the value comes from is shown beside it."));
    // The caller either stores this label in m_origins or gives it a fixed text, as the run rows
    // do.
    return origin;
}

QWidget *OutputChoicesDialog::createImageChoices()
{
    auto *group = new QGroupBox(QStringLiteral("TIFF images"), this);
    auto *form = new QFormLayout(group);
    m_colour = new QComboBox(group);
    for (const auto &[device, name] : Colours)
        m_colour->addItem(name, device);
    // showOrigins looks up each managed key in m_origins, so all four rows must be registered
    // here; the run rows are not.
    m_origins.insert(Device, addRow(*form, QStringLiteral("&Colour:"), m_colour, "colour"));
    m_compression = new QComboBox(group);
    m_origins.insert(Compression,
                     addRow(*form, QStringLiteral("Co&mpression:"), m_compression, "compression"));
    m_resolution = new QComboBox(group);
    // Editable, so any typed text is taken, trimmed, by chosen(Resolution) and is only checked on
    // save.
    m_resolution->setEditable(true);
    m_resolution->addItems({QStringLiteral("72"), QStringLiteral("150"), QStringLiteral("200"),
                            QStringLiteral("300"), QStringLiteral("600"), QStringLiteral("1200")});
    m_origins.insert(Resolution, addRow(*form, QStringLiteral("&Resolution (dots per inch):"), m_resolution,
                                        "resolution"));
    m_pageFiles = new QCheckBox(QStringLiteral("One TIFF &per page (NAME-0001.tif, ...)"), group);
    m_origins.insert(PageFiles, addRow(*form, QString(), m_pageFiles, "pageFiles"));
    // activated fires only on a user's choice, not on setCurrentIndex, so showConverterValues
    // selecting the stored colour does not reset the stored compression.
    connect(m_colour, &QComboBox::activated, this, &OutputChoicesDialog::colourChosen);
    connect(m_compression, &QComboBox::currentIndexChanged, this, &OutputChoicesDialog::showOrigins);
    connect(m_resolution, &QComboBox::currentTextChanged, this, &OutputChoicesDialog::showOrigins);
    connect(m_pageFiles, &QCheckBox::toggled, this, &OutputChoicesDialog::showOrigins);
    return group;
}

QWidget *OutputChoicesDialog::createRunChoices()
{
    auto *group = new QGroupBox(QStringLiteral("Runs"), this);
    auto *form = new QFormLayout(group);
    m_jobs = new QSpinBox(group);
    m_jobs->setRange(0, 256);
    m_jobs->setSpecialValueText(QStringLiteral("Automatic (%1)").arg(ProcessorShare()));
    // The shown values are the baseline: saveRunChoices writes a run setting only when its control
    // differs from this.
    m_shownJobs = ChosenConverterJobs(m_settings).value_or(0); // 0: automatic
    m_jobs->setValue(m_shownJobs);
    addRow(*form, QStringLiteral("Files converted at &once:"), m_jobs, "jobs")
        ->setText(StoredOrigin(m_settings, Setting::ConverterJobs));
    m_timeLimit = new QSpinBox(group);
    // From 1 second up to 24 hours (86400 seconds).
    m_timeLimit->setRange(1, 24 * 3600);
    m_timeLimit->setSuffix(QStringLiteral(" s"));
    m_shownTimeLimit = static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(ConverterTimeLimitSetting(m_settings)).count());
    m_timeLimit->setValue(m_shownTimeLimit);
    addRow(*form, QStringLiteral("&Time limit for each file:"), m_timeLimit, "timeLimit")
        ->setText(StoredOrigin(m_settings, Setting::ConverterTimeLimit));
    m_skipUpToDate = new QCheckBox(QStringLiteral("&Skip files whose TIFF is up to date"), group);
    m_shownSkip = SkipUpToDateSetting(m_settings);
    m_skipUpToDate->setChecked(m_shownSkip);
    addRow(*form, QString(), m_skipUpToDate, "skipUpToDate")
        ->setText(StoredOrigin(m_settings, Setting::SkipUpToDate));
    return group;
}

void OutputChoicesDialog::showConverterValues()
{
    const auto shown = [&](const QString &key) {
        return m_userKeys.contains(key) ? m_layers.userValues().value(key) : inheritedResolved(key);
    };
    SelectData(*m_colour, shown(Device));
    // The compression list depends on the device, so it is filled after the colour is selected.
    fillCompressions(shown(Device), shown(Compression));
    m_resolution->setCurrentText(shown(Resolution));
    // Any value other than "yes" leaves the box unchecked.
    m_pageFiles->setChecked(shown(PageFiles) == QLatin1String("yes"));
    showOrigins();
}

void OutputChoicesDialog::fillCompressions(const QString &device, const QString &chosen)
{
    // Blocked so clearing and refilling do not fire showOrigins for each step; callers call it
    // themselves afterwards.
    const QSignalBlocker quiet(m_compression);
    m_compression->clear();
    for (const QString &compression : CompressionsForDevice(device))
        m_compression->addItem(CompressionName(compression), compression);
    SelectData(*m_compression, chosen);
}

// A new colour brings its own compression, as --colour does.
void OutputChoicesDialog::colourChosen()
{
    const QString device = m_colour->currentData().toString();
    // The device's default compression replaces the shown one, even when the user's file set a
    // compression.
    fillCompressions(device, DefaultCompressionForDevice(device));
    showOrigins();
}

void OutputChoicesDialog::restoreDefaults()
{
    // Only the in-memory marks are dropped; the controls then show inherited values, so on OK
    // these keys come out of the user's file. Run settings are not touched.
    for (const QString &key : ManagedKeys)
        m_userKeys.remove(key);
    showConverterValues();
}

QString OutputChoicesDialog::chosen(const QString &key) const
{
    if (key == Device)
        return m_colour->currentData().toString();
    if (key == Compression)
        return m_compression->currentData().toString();
    if (key == Resolution)
        return m_resolution->currentText().trimmed();
    // Any other key is treated as page_files.
    return m_pageFiles->isChecked() ? QStringLiteral("yes") : QStringLiteral("no");
}

QString OutputChoicesDialog::inheritedResolved(const QString &key) const
{
    const QString value = m_layers.inherited(key);
    // An empty inherited value means no lower layer sets the key, so the built-in defaults below
    // apply.
    if (!value.isEmpty())
        return value;
    if (key == Device)
        return QStringLiteral("tiff24nc");
    // Depends on the device now selected in the colour box, not on the inherited device, so it
    // follows a colour change.
    if (key == Compression)
        return DefaultCompressionForDevice(chosen(Device));
    if (key == Resolution)
        return QStringLiteral("300");
    return QStringLiteral("no");
}

bool OutputChoicesDialog::isUsersOwn(const QString &key) const
{
    // A key stays the user's once their file set it, even when equal to the inherited value, and
    // becomes the user's as soon as its control differs.
    return m_userKeys.contains(key) || chosen(key) != inheritedResolved(key);
}

void OutputChoicesDialog::showOrigins()
{
    for (const QString &key : ManagedKeys) {
        QLabel *origin = m_origins.value(key);
        // Example: with no user entry for resolution and the box showing the inherited value, the
        // label names the inherited layer; typing another number turns it to the user's file.
        const SettingOrigin from = isUsersOwn(key) ? SettingOrigin::UserFile : m_layers.inheritedOrigin(key);
        origin->setText(OriginText(from));
        origin->setToolTip(from == SettingOrigin::UserFile ? QDir::toNativeSeparators(m_layers.userFile())
                           : from == SettingOrigin::SystemFile
                               ? QDir::toNativeSeparators(m_layers.systemFile())
                               : QString());
    }
}

QMap<QString, QString> OutputChoicesDialog::userFileValues() const
{
    // Starts from the whole user map so keys this dialog does not manage survive the write.
    QMap<QString, QString> values = m_layers.userValues();
    for (const QString &key : ManagedKeys) {
        if (isUsersOwn(key))
            values.insert(key, chosen(key));
        else
            values.remove(key);
    }
    return values;
}

bool OutputChoicesDialog::save()
{
    const QMap<QString, QString> values = userFileValues();
    // The check runs before any write, so a refused set leaves both the file and the run settings
    // untouched.
    if (const auto refused = m_layers.check(values)) {
        ShowPlainMessage(m_dialogs, ConverterSettingsRefusalText(*refused));
        return false;
    }
    // An unchanged map is not rewritten, so opening the dialog and pressing OK leaves the file as
    // it was.
    if (values != m_layers.userValues()) {
        if (const auto failed = WriteUserConverterSettings(m_layers.userFile(), values)) {
            ShowPlainMessage(m_dialogs, failed->description);
            return false;
        }
    }
    // Runs only after the converter file is written; if this then fails, that write stays and the
    // dialog stays open.
    return saveRunChoices();
}

// Only what the user changed is written: an untouched default stays a default.
bool OutputChoicesDialog::saveRunChoices()
{
    try {
        if (m_jobs->value() != m_shownJobs)
            m_settings.SaveSetting(Setting::ConverterJobs,
                                   m_jobs->value() == 0 ? QString() : QString::number(m_jobs->value()));
        if (m_timeLimit->value() != m_shownTimeLimit)
            m_settings.SaveSetting(Setting::ConverterTimeLimit, QString::number(m_timeLimit->value()));
        if (m_skipUpToDate->isChecked() != m_shownSkip)
            m_settings.SaveSetting(Setting::SkipUpToDate, m_skipUpToDate->isChecked()
                                                              ? QStringLiteral("True")
                                                              : QStringLiteral("False"));
    } catch (const Failure &failure) {
        ShowPlainMessage(m_dialogs, failure.description());
        return false;
    }
    return true;
}

void OutputChoicesDialog::accept()
{
    // The dialog closes only when everything saved.
    if (save())
        QDialog::accept();
}

} // namespace pelvorin
