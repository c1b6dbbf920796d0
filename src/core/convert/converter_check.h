#pragma once

#include "core/base/failure.h"

#include <QProcess>
#include <QString>

#include <optional>

namespace pelvorin {

// Whether the converter can work on this machine at all: its script is there,
// and Ghostscript is on the PATH and renders a built-in test page, unless the
// converter's fork server, which links Ghostscript itself, is to render.
// Started early and asked late, so that the test page is drawn while the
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
    QProcess m_testPage;
    std::optional<FailureRecord> m_refusal;
};

} // namespace pelvorin
