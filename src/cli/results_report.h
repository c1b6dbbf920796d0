#pragma once

#include "core/convert/batch_conversion.h"
#include "core/joblist/folder_scan.h"

#include <QFile>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace pelvorin {

// The results ledger of --report: one JSON object a line for each input as
// its fate is known (converted, failed, skipped, up to date, left out, not
// done), written out at once so that a killed run keeps what it finished,
// then one summary object. Appended to what the file holds: a retried or
// resumed run adds its lines, and an input's last line is its last state.
// JSON keeps every character of a name, newlines included.
class ResultsReport {
public:
    // Opens the ledger ("-": standard output); gives why it cannot be written.
    std::optional<QString> open(const QString &path);
    bool isOpen() const { return m_file.isOpen(); }
    // Why a line could not be written (a full disk), said once as it
    // happened; the ledger then holds only the lines before it.
    std::optional<QString> failure() const { return m_failure; }

    void leftOut(const LeftOut &leftOut);
    void upToDate(const QString &source, const QString &result);
    void finished(const FileOutcome &outcome);
    void notDone(const QString &source);
    // The counts of the whole run and the exit status it ends with.
    void summary(QJsonObject counts, int exitStatus, double seconds);

private:
    void write(QJsonObject line);

    QFile m_file;
    QString m_path;
    std::optional<QString> m_failure;
};

} // namespace pelvorin
