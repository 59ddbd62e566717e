#include "app/unfit_questions.h"

#include <QStringList>

#include "platform/language.h"

namespace tolvane {

namespace {

// A box taller than the screen hides its buttons: a long list ends with how many were left out.
constexpr int kMaxLines = 10;

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

// The line and the list's end are the same in both questions (the settings page's texts).
QString Line(const QString &what, const WrappedValue &v) {
    return QTr("TfrmModbusTools", "%1 %2 将存为 %3（%4）")
        .arg(what, Q(v.typed), Q(v.stored), Q(v.range));
}

QString Question(const QString &head, const QStringList &lines, const QString &ask) {
    QStringList shown = lines.mid(0, kMaxLines);
    if (lines.size() > kMaxLines)
        shown << QTr("TfrmModbusTools", "……另有 %1 项").arg(lines.size() - kMaxLines);
    return head + QLatin1Char('\n') + shown.join(QLatin1Char('\n')) + QLatin1Char('\n') + ask;
}

} // namespace

QString UnfitValuesQuestion(const std::vector<UnfitValue> &unfit) {
    QStringList lines;
    for (const UnfitValue &u : unfit) {
        // The field's label as the settings page shows it, without its colon.
        QString label = QTr("TfrmModbusTools", u.field->label.c_str());
        label.remove(QStringLiteral("："));
        if (label.endsWith(QLatin1Char(':')))
            label.chop(1);
        if (u.field->port != 0)
            label += QTr("TfrmModbusTools", "（端口%1）").arg(u.field->port);
        lines << Line(label, u.value);
    }
    return Question(QTr("TfrmModbusTools", "以下数值超出模块能保存的范围，模块只保存其低位："),
                    lines, QTr("TfrmModbusTools", "是否仍然写入？"));
}

QString UnfitCellsQuestion(const std::vector<UnfitCell> &unfit) {
    QStringList lines;
    for (const UnfitCell &u : unfit)
        lines << Line(
            QTr("CommandPage", "第 %1 行 %2").arg(u.row).arg(Q(NumberCellCaption(u.cell))),
            u.value);
    return Question(QTr("CommandPage", "以下指令的数值超出模块能保存的范围，模块只保存其低位"
                                       "（行号从 0 数起）："),
                    lines, QTr("CommandPage", "是否仍然上传？"));
}

} // namespace tolvane
