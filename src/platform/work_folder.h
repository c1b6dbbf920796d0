#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// The work folder named at start-up: TEMP followed by "ps". Without TEMP (the
// usual case on Linux) the base is a private per-user folder under the system
// temporary folder instead of a shared or root-level one.
QString WorkFolderFor(const QString &tempVariable, QChar separator = QLatin1Char('/'));
QString PrivateTempBase();

// Makes sure the private base folder exists, belongs to this user, is no
// symbolic link and is closed to others. Throws Failure otherwise.
void EnsurePrivateFolder(const QString &folder);

// Holds a work folder for one conversion run. Running copies of the program
// never share one: when the preferred folder is held by another copy, the next
// free "<folder>-2", "<folder>-3", ... is used.
class WorkFolderLease {
public:
    explicit WorkFolderLease(const QString &preferredFolder);
    const QString &folder() const { return m_folder; }

private:
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
};
