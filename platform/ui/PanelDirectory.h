#pragma once
// The folder file panels open in: where the user last chose a file, kept across launches; the
// home folder the first time (never the folder the program happened to be started from).

#include <QString>

class QFileDialog;

namespace mv {

QString panelStartDirectory();
// Starts the dialog in the panel folder and remembers the folder of what the user accepts.
void followPanelDirectory(QFileDialog* dialog);

} // namespace mv
