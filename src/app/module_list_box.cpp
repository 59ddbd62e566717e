#include "app/module_list_box.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace tolvane {

QRect ModuleListBox::TextRect() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                   this);
}

QString ModuleListBox::displayedText() const {
    const QString text = currentText();
    const QFontMetrics metrics = fontMetrics();
    // A little less than the field: the style draws the label inside a small margin.
    const int width = TextRect().width() - 4;
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // "IP（MAC …）" (ModuleListTexts): the IP whole, then as much of the MAC's end as fits.
    const qsizetype open = text.indexOf(QChar(0xFF08));
    if (open < 0)
        return metrics.elidedText(text, Qt::ElideRight, width);
    QString mac = text.mid(open + 1);
    if (mac.startsWith(QLatin1String("MAC ")))
        mac = mac.mid(4);
    const QString head = text.left(open + 1);
    const int rest = width - metrics.horizontalAdvance(head);
    if (rest <= metrics.horizontalAdvance(QStringLiteral("…00）")))
        return metrics.elidedText(text, Qt::ElideRight, width);
    return head + metrics.elidedText(mac, Qt::ElideLeft, rest);
}

void ModuleListBox::paintEvent(QPaintEvent *) {
    // As QComboBox paints itself, with the label's text shortened first.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = displayedText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace tolvane
