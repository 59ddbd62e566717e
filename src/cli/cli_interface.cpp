/*
 * Builds the one table of tolvane-cli commands that the parser, the full usage text and each
 * command's help all read. Small builders fill OptionSpec aggregates. Declare lists every
 * CommandSpec once, and CommandSpecs keeps that list in a function-local static, so pointers from
 * FindCommand stay valid for the whole run. Usage text is the translated head, then each command's
 * help lines in declaration order, then the translated tail. Command help is translated once, when
 * the table is first built, while head and tail are translated on every call.
 */
#include "cli_interface.h"

#include "problem/user_text.h"

namespace tolvane::cli {

namespace {

// More parallel modules than this gain nothing over one search and one socket.
constexpr int kMaxJobs = 256;

// The builders fill OptionSpec in member order: name, type, min, max, choices, repeatable. A flag
// takes no value, so the parser refuses "--name=x" for it and records the flag with an empty value
// list.
OptionSpec Flag(const char *name) {
    return {QString::fromLatin1(name), ValueType::None, 0, 0, {}, false};
}
// Any text is accepted unchecked. Only options built with repeatable set may be given more than
// once, and each occurrence appends to the option's value list.
OptionSpec Text(const char *name, bool repeatable = false) {
    return {QString::fromLatin1(name), ValueType::Text, 0, 0, {}, repeatable};
}
// The bounds are inclusive: Int("--jobs", 1, kMaxJobs) accepts 1 to 256 and refuses 0 or 257 with
// the InvalidInput exit code.
OptionSpec Int(const char *name, int min, int max) {
    return {QString::fromLatin1(name), ValueType::Int, min, max, {}, false};
}
// The parser compares the trimmed value with these strings exactly, so case matters. The last
// entry is the one shown after "or" in the refusal message.
OptionSpec Choice(const char *name, QStringList choices) {
    return {QString::fromLatin1(name), ValueType::Choice, 0, 0, std::move(choices), false};
}
// Seconds carry no bounds in the spec; the parser itself keeps them above 0 and at most 86400, and
// fractions are allowed.
OptionSpec Timeout() {
    return {QStringLiteral("--timeout"), ValueType::Seconds, 0, 0, {}, false};
}
// Writes values that do not fit their bytes by their low bits (write, table-upload, fleet).
OptionSpec Wrap() {
    return Flag("--wrap");
}
// Turns the numeric block sizes into decimal strings, because Choice options are matched as text:
// "--block 512" passes only if 512 is one of iap::kBlockSizes.
OptionSpec BlockSize() {
    QStringList sizes;
    for (const std::uint16_t size : iap::kBlockSizes)
        sizes << QString::number(size);
    return Choice("--block", sizes);
}

// TrNoop only marks the head for translation; UsageText and CommandUsage translate it with Tr each
// time they build their text.
const char *const kHead =
    TrNoop("cli", "用法: tolvane-cli [--from ADDR]... [--sender ADDR]... [--trace FILE] "
                  "[--lang en|zh] COMMAND [ARGS]\n");

// Shared by the full usage and by every command's help, so the exit codes it lists must stay in
// step with the mapping in ExitCodeFor.
const char *const kTail = TrNoop(
    "cli",
    "  N: 块尺寸 64/128/256/512/1024（默认 512）；--fast: 应答一到即发下一块；\n"
    "  --timeout S: S 秒没有进展则退出（默认 10）；--verbose: 显示串口的打开和关闭\n"
    "  --wrap: 数值超出模块能保存的范围（如端口 70000、从站地址 300、IP 段 300）时\n"
    "  仍按低位写入（每个值在 stderr 警告一行）；不加则退出码 2，不发送\n"
    "  --from ADDR  从这些本机IPv4地址搜索（可重复），代替本机的地址列表\n"
    "  --sender ADDR 同一模块的应答不一致或来自别的地址时（标记 conflicting-answers、\n"
    "               sender-mismatch），只采用来自 ADDR 的应答（可重复；先用 search 查看）\n"
    "  --trace FILE 把收发的UDP数据报记录到 FILE（pcap 格式，Wireshark 可打开），\n"
    "               串口帧记录到 FILE.serial.txt\n"
    "  --help       显示帮助（COMMAND --help: 该命令的帮助）；--version: 显示版本\n"
    "  --lang L     界面语言: en 英文, zh 中文（默认按 LANGUAGE、LC_ALL、LC_MESSAGES、LANG）\n"
    "退出码: 0 完成, 1 其他错误, 2 输入有误, 3 已发送但无应答, 4 未搜索到模块\n");

// Receives an already translated string. The translation happens in the Tr call inside Declare,
// once, when the table is built.
QString Help(const std::string &lines) {
    return QString::fromStdString(lines);
}

// Each entry gives, in CommandSpec member order, the name, the positionals, how many trailing
// positionals may be left out, the options, the help lines and, where set, repeatsLast. Only
// backup sets repeatsLast, so "backup DIR a b c" passes. Table-export's optional CSV allows one or
// two positionals and no more. This order is the order of the usage text. It is also the order in
// which the parser looks up an option's type across commands, so one option name must keep the
// same type everywhere.
std::vector<CommandSpec> Declare() {
    return {
        {"search",
         {},
         0,
         {Choice("--format", {"text", "csv", "json"})},
         Help(Tr(
             "cli",
             "  search [--format text|csv|json]     搜索模块，每行: <IP> <MAC> V<版本> [标记]...\n"
             "                                      标记: duplicate-ip duplicate-mac other-subnet\n"
             "                                      conflicting-answers sender-mismatch\n"))},
        {"show",
         {"IP"},
         0,
         {Choice("--format", {"text", "json"})},
         Help(Tr("cli", "  show IP [--format text|json]        显示模块参数，每行: 名称=值\n"))},
        {"write",
         {"IP"},
         0,
         {Text("--params"), Flag("--allow-defaults"), Text("--set", true), Flag("--dry-run"),
          Choice("--format", {"text", "json"}), Wrap()},
         Help(
             Tr("cli",
                "  write IP [--params FILE] [--allow-defaults] [--set NAME=VALUE]... [--dry-run]\n"
                "        [--format text|json] [--wrap]\n"
                "                                      写入参数（--allow-defaults: 参数文件缺少\n"
                "                                      [Net]、[PORT1] 或 [PORT2] 节时，这些字段\n"
                "                                      取默认值；--dry-run: 只列出会改变的字段\n"
                "                                      “名称: 旧值 → 新值”，不发送；--format json\n"
                "                                      只用于 --dry-run）\n"))},
        {"reboot",
         {"IP"},
         0,
         {},
         Help(Tr("cli", "  reboot IP                           重启模块\n"))},
        {"factory-reset",
         {"IP"},
         0,
         {Flag("--yes")},
         Help(Tr("cli", "  factory-reset IP [--yes]            恢复到出厂设置\n"))},
        {"save-params",
         {"IP", "FILE"},
         0,
         {},
         Help(Tr("cli", "  save-params IP FILE                 参数另存为文件\n"))},
        {"table-upload",
         {"IP", "PORT", "FILE"},
         0,
         {Flag("--renumber"), Flag("--as-is"), Flag("--fast"), Timeout(), Wrap()},
         Help(Tr("cli",
                 "  table-upload IP PORT FILE [--renumber | --as-is] [--fast] [--timeout S]\n"
                 "               [--wrap]\n"
                 "                                      指令表上传到模块的端口 1 或 2\n"))},
        {"table-download",
         {"IP", "PORT", "FILE"},
         0,
         {Int("--count", 0, kMaxFileRows), Flag("--fast"), Timeout()},
         Help(Tr("cli",
                 "  table-download IP PORT FILE [--count N] [--fast] [--timeout S]\n"
                 "                                      从模块端口下载指令表，存入 FILE\n"))},
        {"fleet",
         {"PLAN.csv"},
         0,
         {Flag("--fast"), Int("--jobs", 1, kMaxJobs), Flag("--verify"), Text("--report"),
          Flag("--dry-run"), Flag("--allow-defaults"), Timeout(), Text("--map", true),
          Text("--only", true), Flag("--skip-missing"), Flag("--always-write"),
          Choice("--format", {"text", "json"}), Wrap()},
         Help(Tr(
             "cli",
             "  fleet PLAN.csv [--fast] [--jobs N] [--verify] [--report FILE] [--dry-run]\n"
             "        [--allow-defaults] [--timeout S] [--map OLD_MAC=NEW_MAC]...\n"
             "        [--only MAC|IP]... [--skip-missing] [--always-write] [--format text|json]\n"
             "        [--wrap]\n"
             "                                      按计划（CSV）并行设置多个模块：每行一个模块，\n"
             "                                      列 mac|ip,params,set,table1,table2,reboot；\n"
             "                                      只发送与模块不同的参数和指令表（先读取行数\n"
             "                                      相同的指令表比较），相同的报告“没有改变”\n"
             "                                      （--dry-run: 列出每个模块会改变的字段和指令\n"
             "                                      表，不写入；--map: 旧MAC那一行写到新MAC的\n"
             "                                      模块，如备件；--only: 只执行这些模块的行；\n"
             "                                      --skip-missing: 设置找到的模块，列出没找到\n"
             "                                      的，退出码 4；--always-write: 不比较，全部\n"
             "                                      发送；--format json: 每个模块的结果和改变，\n"
             "                                      供脚本读取）\n"))},
        {"backup",
         {"DIR", "IP|MAC"},
         1,
         {Flag("--no-tables"), Flag("--fast"), Int("--jobs", 1, kMaxJobs), Text("--report"),
          Flag("--force"), Timeout(), Choice("--format", {"text", "json"})},
         Help(
             Tr("cli",
                "  backup DIR [IP|MAC]... [--no-tables] [--fast] [--jobs N] [--report FILE]\n"
                "         [--force] [--timeout S] [--format text|json]\n"
                "                                      备份模块（不指定则备份搜索到的全部）：\n"
                "                                      DIR/<MAC>/ 下 settings.Par、table1.par、\n"
                "                                      table2.par，和恢复用的 DIR/plan.csv\n"
                "                                      （fleet DIR/plan.csv 即恢复；--force: 替换\n"
                "                                      已有的同一 MAC 的备份）\n")),
         true},
        {"diff",
         {"IP|FILE_A", "FILE"},
         0,
         {Choice("--format", {"text", "json"})},
         Help(
             Tr("cli",
                "  diff IP FILE | diff FILE_A FILE_B [--format text|json]\n"
                "                                      比较参数文件与模块的参数，或两个参数文件\n"
                "                                      或指令表文件，每行 “名称: 旧值 → 新值”\n"))},
        {"table-export",
         {"FILE", "CSV"},
         1,
         {},
         Help(Tr("cli", "  table-export FILE [CSV]             指令表导出为CSV\n"))},
        {"table-import",
         {"CSV", "FILE"},
         0,
         {Flag("--optimize")},
         Help(Tr("cli", "  table-import CSV FILE [--optimize]  CSV导入为指令表\n"))},
        {"flash-write",
         {"FILE"},
         0,
         {Text("--port"), Flag("--bl"), BlockSize(), Flag("--fast"), Timeout(), Flag("--verify")},
         Help(Tr("cli",
                 "  flash-write --port DEV FILE [--bl] [--block N] [--fast] [--timeout S]\n"
                 "              [--verify]\n"
                 "                                      固件写入引导程序（--bl: 引导程序映像；\n"
                 "                                      --verify: 写后重启并读回比较）\n"))},
        {"flash-read",
         {"FILE"},
         0,
         {Text("--port"), Int("--size", 1, kMaxReadKb), BlockSize(), Flag("--password-stdin"),
          Flag("--fast"), Timeout(), Flag("--verify")},
         Help(Tr("cli", "  flash-read --port DEV --size KB FILE [--block N] [--password-stdin]\n"
                        "             [--fast] [--timeout S] [--verify]\n"
                        "                                      读回固件存为 .bin（需要上传密码；\n"
                        "                                      --verify: 读两次，一致才写入）\n"))},
        {"flash-restart",
         {},
         0,
         {Text("--port")},
         Help(Tr("cli", "  flash-restart --port DEV            以 9600 波特发送重启命令\n"))},
        {"flash-reset",
         {},
         0,
         {Text("--port")},
         Help(Tr("cli", "  flash-reset --port DEV              发送复位命令\n"))},
        {"flash-password",
         {},
         0,
         {Flag("--password-stdin")},
         Help(Tr("cli", "  flash-password [--password-stdin]   设置上传密码\n"))},
        {"doctor",
         {},
         0,
         {},
         Help(Tr("cli", "  doctor                              检查本机网络、端口 "
                        "10006、串口等，每行一个发现和建议\n"))},
    };
}

} // namespace

// Built on first use and kept for the process. The help strings translated at that moment stay as
// they were, so the interface language must be chosen before the first call.
const std::vector<CommandSpec> &CommandSpecs() {
    static const std::vector<CommandSpec> specs = Declare();
    return specs;
}

// Linear search by exact, case-sensitive name. Null means an unknown command, which the parser
// turns into an InvalidInput refusal.
const CommandSpec *FindCommand(const QString &name) {
    for (const CommandSpec &spec : CommandSpecs())
        if (spec.name == name)
            return &spec;
    return nullptr;
}

// The parser checks these after a command's own options, so a command option with the same name
// would take precedence. --from and --sender are the repeatable ones.
const std::vector<OptionSpec> &GlobalOptions() {
    static const std::vector<OptionSpec> options{Text("--from", true), Text("--sender", true),
                                                 Text("--trace"), Flag("--verbose"),
                                                 Choice("--lang", {"en", "zh"})};
    return options;
}

// Joins the head, every command's help in table order, then the tail. The untranslated help
// strings each end in a newline, so the pieces join line by line.
QString UsageText() {
    QString text = QString::fromStdString(Tr("cli", kHead));
    for (const CommandSpec &spec : CommandSpecs())
        text += spec.help;
    return text + QString::fromStdString(Tr("cli", kTail));
}

// Puts the same head and tail around just one command's lines. Used for COMMAND --help and after a
// refusal once the command is known.
QString CommandUsage(const CommandSpec &command) {
    return QString::fromStdString(Tr("cli", kHead)) + command.help +
           QString::fromStdString(Tr("cli", kTail));
}

} // namespace tolvane::cli
