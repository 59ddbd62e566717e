#pragma once
// The list of found modules (在线设备). An entry of a shared IP that does not fit the closed box
// keeps its IP whole and the end of its MAC, the part that tells the entries apart, rather than
// being cut off mid-MAC; other texts end in "…". The opened list shows the whole texts.
#include <QComboBox>

namespace tolvane {

class ModuleListBox : public QComboBox {
  public:
    using QComboBox::QComboBox;
    // The current entry as the closed box draws it at its present width.
    QString displayedText() const;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QRect TextRect() const;
};

} // namespace tolvane
