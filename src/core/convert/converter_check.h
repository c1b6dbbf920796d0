#pragma once

#include "core/base/failure.h"

#include <QProcess>
#include <QString>

#include <optional>

namespace pelvorin {

// Whether the converter can work on this machine at all: its script is there,
// Ghostscript is on the PATH and renders a built-in test page. Started early
// and asked late, so that the test page is drawn while the inputs are gathered.
class ConverterCheck {
public:
    explicit ConverterCheck(QString psFolder);
    ~ConverterCheck();
    ConverterCheck(const ConverterCheck &) = delete;
    ConverterCheck &operator=(const ConverterCheck &) = delete;
    void start();
    // Nothing when the converter can work; otherwise why not, plainly.
    std::optional<FailureRecord> result();

private:
    QString m_psFolder;
    QProcess m_testPage;
    std::optional<FailureRecord> m_refusal;
};

} // namespace pelvorin
