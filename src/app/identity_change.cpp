#include "app/identity_change.h"

namespace tolvane {

namespace {

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

std::array<std::uint8_t, 6> MacOf(const ModuleParams &block) {
    std::array<std::uint8_t, 6> mac{};
    for (std::size_t i = 0; i < mac.size(); ++i)
        mac[i] = block.u8(offs::Mac + i);
    return mac;
}

} // namespace

std::vector<IdentityChange> IdentityChanges(const ModuleParams &current,
                                            const SettingsFields &fields, bool ipFromFile) {
    // The new values as the write stores them.
    std::vector<IdentityChange> changes;
    if (ipFromFile) {
        try {
            const auto ip = TextToIp(fields.edtModule_IP);
            if (ip != current.ip(offs::Ip))
                changes.push_back({QStringLiteral("模块地址"), Q(IpToText(current.ip(offs::Ip))),
                                   Q(IpToText(ip))});
        } catch (const std::exception &) {
        }
    }
    try {
        const auto mac = TextToMac(fields.edtModule_MAC);
        if (mac != MacOf(current))
            changes.push_back(
                {QStringLiteral("Mac地址"), Q(MacToText(MacOf(current))), Q(MacToText(mac))});
    } catch (const std::exception &) {
    }
    return changes;
}

QString IdentityQuestion(const std::vector<IdentityChange> &changes) {
    QStringList lines;
    for (const IdentityChange &c : changes)
        lines
            << QStringLiteral("%1：模块现为 %2，将改为 %3").arg(c.field, c.moduleValue, c.newValue);
    return QStringLiteral("这次写入会改变模块的身份：\n%1\n"
                          "改后网络上可能出现两个同样地址的模块。是否仍然写入？")
        .arg(lines.join(QLatin1Char('\n')));
}

QStringList DefaultedIdentityNotes(const std::optional<ModuleParams> &current,
                                   const SettingsFields &fields) {
    QStringList notes;
    if (!current) {
        notes << QStringLiteral("模块地址将改为 %1").arg(Q(fields.edtModule_IP))
              << QStringLiteral("Mac地址将改为 %1").arg(Q(fields.edtModule_MAC));
        return notes;
    }
    for (const IdentityChange &c : IdentityChanges(*current, fields, true))
        notes << QStringLiteral("%1将改为 %2").arg(c.field, c.newValue);
    return notes;
}

} // namespace tolvane
