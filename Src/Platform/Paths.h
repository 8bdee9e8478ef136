#pragma once

#include <QtCore/QString>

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

} // namespace Paths
