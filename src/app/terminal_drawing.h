#pragma once
// The module's terminal block drawn with labels and small frames inside a group box.
#include <array>
#include <vector>

class QGroupBox;
class QWidget;

namespace tolvane {

// Every widget of the drawing that belongs to the second serial port and nothing else: the
// window shows and hides exactly these together with the port-2 tab.
inline constexpr std::array<const char *, 9> kCom2DrawingNames{
    "lbl6", "lbl8", "lbl9", "lbl14", "lbl17", "lbl19", "lbl20", "shp1", "shp2"};

// Fills `box` (it gets a layout) with the drawing of terminals 1..8 and the reset note; returns
// the widgets named in kCom2DrawingNames.
std::vector<QWidget *> BuildTerminalDrawing(QGroupBox *box);

} // namespace tolvane
