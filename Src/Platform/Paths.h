#pragma once

#include <QtCore/QString>

class QFileDevice;

// Where the client keeps its files. With TESSEL_HOME set, everything lives below it, so that tests
// and local runs never touch a real account.
namespace Paths {

QString dataRoot();   // ~/.local/share, or $TESSEL_HOME/data
QString appSupport(); // dataRoot()/Tessel
QString configRoot(); // ~/.config/Tessel, or $TESSEL_HOME/config/Tessel
QString logFolder();  // appSupport()/Log
QString downloads();  // the user's download folder, or $TESSEL_HOME/Downloads
QString pictures();   // the user's pictures folder, or $TESSEL_HOME/Pictures
QString documents();  // the user's documents folder, or $TESSEL_HOME/Documents
QString home();       // $TESSEL_HOME as an absolute path, empty when it is not set

// Makes the folder and the missing ones above it for the user alone (0700); one that exists loses
// the rights of the group and others. False when it cannot be made.
bool makePrivateFolder(const QString& folder);
// Makes the file, empty, for the user alone (0600) when it is missing in a folder that exists; one
// that exists loses the rights of the group and others. Writers that keep an existing
// file's rights (QSaveFile, SQLite, fopen) then write the program's own data privately whatever
// the process's file mask. False when it cannot be made or is no plain file.
bool makePrivateFile(const QString& path);
// Gives the open file (a QSaveFile's new file too) to the user alone, before anything is written.
bool keepPrivate(QFileDevice& file);
// Takes the rights of the group and others from the file or folder; a link is left as it is.
void tighten(const QString& path);
// The same for the folder and everything below it.
void tightenTree(const QString& folder);
// At start, before anything is written: the data and settings folders are made private, and what
// an earlier version left open below them is tightened on a pool thread. The process keeps the
// user's file mask: what he saves or receives, and the programs started from here, get his mask.
void protectUserFiles();

} // namespace Paths
