#pragma once

#include "core/base/failure.h"

#include <QProcess>
#include <QString>

#include <optional>

namespace pelvorin {

// Whether the converter can work on this machine at all: its script is there,
// and something renders a built-in test page: the converter's fork server
// (Ghostscript's library, linked into it) when it is to run, or Ghostscript
// on the PATH, which the script starts when the server cannot take a file.
// Started early and asked late, so that the test pages are drawn while the
// inputs are gathered.
class ConverterCheck {
public:
    ConverterCheck(QString psFolder, bool forkServer);
    ~ConverterCheck();
    ConverterCheck(const ConverterCheck &) = delete;
    ConverterCheck &operator=(const ConverterCheck &) = delete;
    void start();
    // Nothing when the converter can work; otherwise why not, plainly.
    std::optional<FailureRecord> result();

private:
    QString m_psFolder;
    bool m_forkServer = false;
    QProcess m_serverTestPage; // the fork server's own check
    QProcess m_testPage;       // Ghostscript on the PATH
    QString m_noGhostscript;   // why Ghostscript on the PATH cannot render, when known at once
    std::optional<FailureRecord> m_refusal;
    bool m_asked = false;
};

} // namespace pelvorin
