#pragma once

#include <QString>
#include <QStringList>

// What a finished run tells the user: "Done." when every file gave its TIFF;
// otherwise also how many did not, and which (the first 20).
struct RunSummary {
    int total = 0;             // files the run set out to convert
    int attempted = 0;         // files it reached before a stop
    QStringList withoutResult; // sources that gave no TIFF
    bool stoppedByUser = false;
};

inline constexpr int ReportedNameLimit = 20;

QString RunReportText(const RunSummary &summary);
