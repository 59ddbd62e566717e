#pragma once
// Widget construction of the upgrade window. Every control carries its design name as
// objectName; the handlers in upgrade_window.cpp find them by it.

class QWidget;

namespace tolvane::upgrade {

// Creates pnl1 with the log mmo1, the control group grp3, the status bar stat1 and the
// progress bar pb1 inside `form`. No behaviour, no connections.
void BuildUpgradeWindowUi(QWidget *form);

} // namespace tolvane::upgrade
