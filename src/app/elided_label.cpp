/*
 * A label that paints the elided form of its own text, left-aligned and vertically centered, and
 * reports zero width hints so layouts can shrink it to any width.
 */
#include "app/elided_label.h"

#include <QPainter>
#include <QStyle>

namespace tolvane {

QString ElidedLabel::displayedText() const {
    // Computed at each call from the present contents width, so the elision follows every resize.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const {
    // Any width will do: the text is shortened to fit.
    return {0, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
    // A zero width here as well, so the label's width comes from the layout, not from the length
    // of its text.
    return {0, QLabel::sizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, palette(),
                          isEnabled(), displayedText(), foregroundRole());
}

} // namespace tolvane
