#pragma once

#include <QString>

namespace pelvorin {

// What the work folder asks the system; one file for each system answers.

// The per-user work base: "pelvorin" in the user's cache folder (on disk, in
// the home folder), or a per-user name under the system temporary folder when
// the cache folder could be replaced by someone else.
QString PrivateTempBase();
// True when no other user can rename or replace the folder or any folder
// above it: each is owned by root or this user, and writable by others only
// when sticky (as /tmp is). A shared folder that is not sticky fails.
bool IsSafeFolderChain(const QString &folder);

// Makes sure the private base folder exists, belongs to this user, is no
// symbolic link and is closed to others. Throws Failure otherwise.
void EnsurePrivateFolder(const QString &folder);

// The hidden file that marks a work folder as made by this program; a folder
// without it is somebody else's and is never used or removed.
inline constexpr char WorkFolderMarker[] = ".pelvorin-work";

// Ours: made for this run. Stale: left by an earlier run of this program that
// was killed; the caller empties it and claims it again. Foreign: anything
// else at that name, untouched.
enum class Claim { Ours, Stale, Foreign };

// Creates the work folder, or recognises one that an earlier run of this
// program left behind.
Claim ClaimWorkFolder(const QString &folder);

// A fresh private folder with a unique name beside the private base, for when
// someone else holds the base's name; empty where that cannot happen.
QString MakeFreshPrivateBase();

} // namespace pelvorin
