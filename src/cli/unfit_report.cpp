#include "cli/unfit_report.h"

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
        named.push_back(
            {where + "第 " + std::to_string(u.row) + " 行（从 0 数起）的" + u.column, u.value});
    return named;
}

std::string UnfitRefusal(const std::vector<NamedWrap> &values) {
    std::string text = "以下数值超出模块能保存的范围，模块只会保存其低位：";
    for (const NamedWrap &v : values)
        text += "\n  " + v.what + " " + QuoteValue(v.value.typed) + " 将存为 " + v.value.stored +
                "（范围 " + v.value.range + "）";
    return text + "\n没有发送任何数据。确实要按低位写入请加 --wrap。";
}

std::string UnfitWarning(const NamedWrap &v) {
    return "警告：" + v.what + " " + QuoteValue(v.value.typed) + " 超出范围 " + v.value.range +
           "，模块将存为 " + v.value.stored + "。";
}

} // namespace tolvane::cli
