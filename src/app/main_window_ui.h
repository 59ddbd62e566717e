#pragma once
// Widget construction of the configuration window. Handlers live in the window class and find
// these widgets by their design names (objectName).

class QMainWindow;

namespace tolvane {

// Creates every widget of the main window as a child of `window` (menu bar, central tab control,
// status bar), each carrying its design name as objectName. No signal connections, no behaviour.
void BuildMainWindowUi(QMainWindow *window);

} // namespace tolvane
