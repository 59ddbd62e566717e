/*
 * Names each value the module would keep only by its low bits, then turns those names into the
 * refusal text or a single warning. Field values are named by their field name, and table cells by
 * row and cell caption. All text goes through Tr and FormatText.
 */
#include "cli/unfit_report.h"

#include "problem/user_text.h"
#include "protocol/quote.h"

namespace tolvane::cli {

std::vector<NamedWrap> Named(const std::vector<UnfitValue> &unfit, const std::string &where) {
    std::vector<NamedWrap> named;
    named.reserve(unfit.size());
    for (const UnfitValue &u : unfit)
        named.push_back({where + u.field->name, u.value});
    return named;
}

std::vector<NamedWrap> Named(const std::vector<UnfitCell> &unfit, const std::string &where) {
    std::vector<NamedWrap> named;
    named.reserve(unfit.size());
    for (const UnfitCell &u : unfit)
        named.push_back({where + FormatText(Tr("cli", "第 %1 行（从 0 数起）的%2"),
                                            {std::to_string(u.row), NumberCellCaption(u.cell)}),
                         u.value});
    return named;
}

std::string UnfitRefusal(const std::vector<NamedWrap> &values) {
    std::string text = Tr("cli", "以下数值超出模块能保存的范围，模块只会保存其低位：");
    // One indented line per value, in the order given, ahead of the closing line; an empty list
    // still gives the heading and closing line.
    for (const NamedWrap &v : values)
        text +=
            "\n  " + FormatText(Tr("cli", "%1 %2 将存为 %3（范围 %4）"),
                                {v.what, QuoteValue(v.value.typed), v.value.stored, v.value.range});
    return text + "\n" + Tr("cli", "没有发送任何数据。确实要按低位写入请加 --wrap。");
}

std::string UnfitWarning(const NamedWrap &v) {
    // The placeholders take range before stored here, while the refusal line takes stored before
    // range.
    return FormatText(Tr("cli", "警告：%1 %2 超出范围 %3，模块将存为 %4。"),
                      {v.what, QuoteValue(v.value.typed), v.value.range, v.value.stored});
}

} // namespace tolvane::cli
