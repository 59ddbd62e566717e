#pragma once
// A one-line label that fits any width: text that does not fit ends in "…" instead of being
// cut off mid-character. text() stays the whole text; the owner puts it into the tooltip.
#include <QLabel>

namespace tolvane {

class ElidedLabel : public QLabel {
  public:
    using QLabel::QLabel;
    // The text as drawn at the label's present width.
    QString displayedText() const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tolvane
