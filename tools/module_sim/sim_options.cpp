/*
 * Defines the module simulator's command line and turns the parsed values into SimOptions.
 * AddSimOptions registers every option with its help text, which also documents the command-table
 * frames the modules answer. ReadSimOptions reads the values through an OptionReader that collects
 * failures via fail(), checks them once after every option is read, and only then builds one
 * ModuleIdentity per module from the first address, the MAC list and the version list. Addresses
 * and MACs are carried as integers between parsing and ToIpv4/ToMac, so that module i can be
 * reached by adding i. ParseSimOptions joins both steps for callers that hold an argument list.
 */
#include "sim_options.h"

#include <limits>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "command_table/command_file.h"
#include "platform/option_reader.h"
#include "protocol/ipv4_text.h"
#include "protocol/mac_text.h"

namespace tolvane::sim {

namespace {

// The command line has always taken blanks around the parts and leading zeros ("0127").
constexpr Ipv4TextRules kOptionIpRules{.mappedPrefix = false, .looseParts = true};

std::optional<std::uint32_t> ParseIpv4(const QString &text) {
    const auto ip = ParseDottedIpv4(text.trimmed().toStdString(), kOptionIpRules);
    if (!ip)
        return std::nullopt;
    return (std::uint32_t{(*ip)[0]} << 24) | (std::uint32_t{(*ip)[1]} << 16) |
           (std::uint32_t{(*ip)[2]} << 8) | (*ip)[3];
}

// Inverse of ParseIpv4's packing: the highest byte becomes the first part, e.g. 0x7F000005 gives
// 127.0.0.5.
Ipv4 ToIpv4(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// Folds the six bytes big-endian into the low 48 bits, e.g. 00-00-00-22-36-78 gives 0x223678, so
// the MACs of later modules can be counted up by addition.
std::optional<std::uint64_t> ParseMac(const QString &text) {
    const auto mac = ParseMacText(text.trimmed().toStdString());
    if (!mac)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const std::uint8_t byte : *mac)
        value = (value << 8) | byte;
    return value;
}

// A whole decimal number as a command-table cell holds it, blanks around it allowed.
std::optional<long long> CellNumber(const std::string &text) {
    const QString t = QString::fromStdString(text).trimmed();
    bool ok = false;
    const long long v = t.toLongLong(&ok, 10);
    // toLongLong accepts a leading '+', so it is refused here; a leading '-' passes, and the
    // callers either mask the value to bytes or range-check it.
    if (!ok || t.startsWith(u'+'))
        return std::nullopt;
    return v;
}

// Reads PORT=FILE of --table into the rows the module stores, as an upload of the file's table
// would leave them: row i at position i, slave address and register address by their low 8 and
// 16 bits, type 00 01 for "读写", a whole number 0 to 65535 as that number, and 00 00 otherwise.
std::optional<QString> ReadTableOption(const QString &value, TableSettings &tables) {
    // Without '=' indexOf gives -1, and left(-1) returns the whole text, so the eq < 0 test is
    // what rejects the value. Example: "2=t.ini" gives port "2" and file "t.ini".
    const qsizetype eq = value.indexOf(u'=');
    const QString portText = value.left(eq).trimmed();
    if (eq < 0 || (portText != QLatin1String("1") && portText != QLatin1String("2")))
        return QStringLiteral("--table %1: expected PORT=FILE with PORT 1 or 2").arg(value);
    // The file name is taken as it stands after '=', blanks included; only the port part is
    // trimmed.
    const QString file = value.mid(eq + 1);
    if (file.isEmpty())
        return QStringLiteral("--table %1: no file named").arg(value);
    CommandTable rows;
    Cmd_Read_from_file(rows, file.toStdString());
    // Only the row count is checked, so a missing file, an unreadable one and one without a table
    // all give this same message.
    if (rows.empty())
        return QStringLiteral("--table %1: the file is missing or holds no command table (no "
                              "section \"0\" with Cmd_Order)")
            .arg(value);
    std::vector<StoredCommand> stored;
    // Rows past kMaxStoredCommands are left out without an error; the position i becomes the
    // stored order byte.
    for (std::size_t i = 0; i < rows.size() && i < kMaxStoredCommands; ++i) {
        const auto slave = CellNumber(rows[i].slaveAddress);
        const auto reg = CellNumber(rows[i].regAddress);
        // The slave address is tested first, so when both cells are bad the message names
        // Slave_Address.
        if (!slave || !reg)
            return QStringLiteral("--table %1: row %2: %3 \"%4\" is not a whole number")
                .arg(value)
                .arg(i)
                .arg(slave ? QStringLiteral("Reg_Address") : QStringLiteral("Slave_Address"))
                .arg(QString::fromStdString(slave ? rows[i].regAddress : rows[i].slaveAddress));
        // A number as the type is stored as it stands: a module may hold types the tool has
        // no word for, and the simulator must be able to play one.
        const auto typeNumber = CellNumber(rows[i].regType);
        // Text that is not a number is no error here; it falls through to the comparison with
        // kTypeReadWrite below.
        if (typeNumber && (*typeNumber < 0 || *typeNumber > 0xFFFF))
            return QStringLiteral("--table %1: row %2: Reg_Type \"%3\" is not 0 to 65535")
                .arg(value)
                .arg(i)
                .arg(QString::fromStdString(rows[i].regType));
        // Examples: "读写" gives 1, stored 00 01; other text gives 00 00; "300" gives 0x012C, stored
        // 01 2C.
        long long type = rows[i].regType == kTypeReadWrite ? 1 : 0;
        if (typeNumber)
            type = *typeNumber;
        // Only the low bits survive: slave 257 is stored as 01, register 0x1234 as 12 34, and a
        // negative slave -1 as FF.
        stored.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(*slave & 0xFF),
                          static_cast<std::uint8_t>((*reg >> 8) & 0xFF),
                          static_cast<std::uint8_t>(*reg & 0xFF),
                          static_cast<std::uint8_t>((type >> 8) & 0xFF),
                          static_cast<std::uint8_t>(type & 0xFF)});
    }
    // A second --table for the same port replaces the rows the earlier one stored.
    tables.preload[portText == QLatin1String("1") ? 0 : 1] = std::move(stored);
    return std::nullopt;
}

// Fills from index 5 back to 0, so the lowest byte ends up last; bits above the low 48 are
// dropped, so counting past FF-FF-FF-FF-FF-FF wraps to 00-00-00-00-00-00.
Mac ToMac(std::uint64_t v) {
    Mac mac{};
    for (int i = 5; i >= 0; --i, v >>= 8)
        mac[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xFF);
    return mac;
}

} // namespace

QString Ipv4Text(const Ipv4 &ip) {
    return QString::fromStdString(IpToText(ip));
}

void AddSimOptions(QCommandLineParser &parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Simulated gateway modules answering the configuration protocol on UDP over loopback.\n"
        "Each module listens on its own address 127.0.0.x; searches broadcast to "
        "127.255.255.255 reach them all.\n"
        "A write changes the block a module reports, but the module keeps listening on the "
        "address it was started with, even when the written block states another Ip.\n"
        "\n"
        "Command tables: each module keeps one table of up to 255 rows per serial port; its "
        "length is the port's command count byte in the block (block byte 181 for port 1, 207 for "
        "port 2), which a search shows and a parameter write sets.\n"
        "  Upload frame, 13 bytes, 55 AA, order, slave, register hi, lo, type hi, lo, 00, 00, "
        "Port_Selector (2: port 1, 3: port 2), 0D 0A: stores the row at the position its order "
        "byte gives (order 255 gets no answer; see --filing). Answer: 55 AA, the frame's bytes 2-7 "
        "(see --ack-bytes), 00, 00, Port_Selector, 0D 0A.\n"
        "  End frame, 13 bytes, 55 AA, 00 x 6, FF, count, Port_Selector, 0D 0A: the table "
        "takes that count (rows behind it are cleared, missing rows are zero) and so does the "
        "command count byte. Answer: 55 AA, bytes 2-7 as for a row, FF, "
        "count, Port_Selector, 0D 0A.\n"
        "  Read request, 6 bytes, 55 AA, index k, Port_Selector, 0D 0A: for k below the count "
        "the answer is 12 bytes: 55 AA, k (or the row's order byte, see --download-order), slave, "
        "register hi, lo, type hi, lo (as uploaded), 00, "
        "Port_Selector, 0D 0A. No answer for k at or beyond the count.\n"
        "  Frames that do not begin with 55 AA and end with 0D 0A, a Port_Selector other than "
        "2 or 3, or an upload byte 8 other than 00 or FF get no answer. A factory reset empties "
        "both tables."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("modules"),
         QStringLiteral("Number of simulated modules, 1 to 254 (default 1)."), QStringLiteral("N")},
        {QStringLiteral("first-ip"),
         QStringLiteral("Loopback address of the first module (default 127.0.0.2); module i "
                        "listens on A+i. Must lie in 127.0.0.0/8."),
         QStringLiteral("A")},
        {QStringLiteral("version"),
         QStringLiteral("Firmware version the modules report (default 52). Repeat the option or "
                        "give a comma list to give modules different versions, used in turn."),
         QStringLiteral("V")},
        {QStringLiteral("mac"),
         QStringLiteral("MAC of the first module (default 00-00-00-22-36-78); the others count up "
                        "from it. Repeat the option or give a comma list to give modules these "
                        "MACs in turn instead (so that modules can share one)."),
         QStringLiteral("M")},
        {QStringLiteral("ip-in-block"),
         QStringLiteral("Ip stated in the first module's block when it should differ from the "
                        "address the module listens on."),
         QStringLiteral("A")},
        {QStringLiteral("drop"), QStringLiteral("Probability (0 to 1) that an answer is not sent."),
         QStringLiteral("P")},
        {QStringLiteral("duplicate"),
         QStringLiteral("Probability (0 to 1) that an answer is sent twice."), QStringLiteral("P")},
        {QStringLiteral("delay-ms"), QStringLiteral("Delay answers by this many milliseconds."),
         QStringLiteral("MS")},
        {QStringLiteral("delay-probability"),
         QStringLiteral("Probability (0 to 1) that --delay-ms applies to an answer (default 1)."),
         QStringLiteral("P")},
        {QStringLiteral("seed"),
         QStringLiteral("Seed of the fault decisions, to repeat a run's faults (default: random, "
                        "printed at start)."),
         QStringLiteral("S")},
        {QStringLiteral("reply-spacing-us"),
         QStringLiteral("When one search makes several modules answer, space their answers by "
                        "this many microseconds (default 100), as real modules do not answer at "
                        "the same instant."),
         QStringLiteral("US")},
        {QStringLiteral("port"),
         QStringLiteral("UDP port of the modules (default 1501, the only one the tool uses)."),
         QStringLiteral("P")},
        {QStringLiteral("late"),
         QStringLiteral("Probability (0 to 1) that a command-table answer is held back until the "
                        "next datagram from the same sender arrives (the tool has sent again), "
                        "and then sent right after that datagram's own answer. One answer is "
                        "held at a time; searches and other answers are never held."),
         QStringLiteral("P")},
        {QStringLiteral("ack-bytes"),
         QStringLiteral("What bytes 2-7 of the answers to table uploads (rows and the end frame) "
                        "carry: echo (the frame's bytes 2-7, the default), zeros, or pattern "
                        "(11 22 33 44 55 66 whatever the frame)."),
         QStringLiteral("KIND")},
        {QStringLiteral("no-echo"), QStringLiteral("The same as --ack-bytes zeros.")},
        {QStringLiteral("filing"),
         QStringLiteral("Where an uploaded row is stored: order (at the position its order byte "
                        "gives, the default) or arrival (at the next position in the order the "
                        "rows arrive, counting from 0; the same frame again right after is a "
                        "repeat and stored where it was; the end frame starts the count again). "
                        "Either way the row keeps its order byte as data."),
         QStringLiteral("HOW")},
        {QStringLiteral("download-order"),
         QStringLiteral("What byte 2 of a table read answer carries: index (the index asked "
                        "for, the default) or stored (the stored row's order byte)."),
         QStringLiteral("WHAT")},
        {QStringLiteral("reply-port"),
         QStringLiteral("Send every answer from this UDP port of the module's address instead "
                        "of the port the request came to; each module binds one more socket "
                        "for it. 0 lets the system pick a free port per module (shown in the "
                        "log). Requests are still received on --port only."),
         QStringLiteral("P")},
        {QStringLiteral("table"),
         QStringLiteral("Preload serial port PORT (1 or 2) of every module with the command "
                        "table of FILE (a command-table file as the tool saves it), row i at "
                        "position i, and set the port's command count byte to its row count. "
                        "A Reg_Type that is a whole number (0 to 65535) is stored as that "
                        "number, so a row of a type the tool does not know can be played. "
                        "Repeat for the other port."),
         QStringLiteral("PORT=FILE")},
        {QStringLiteral("faulty"),
         QStringLiteral("Apply --drop, --duplicate, --delay-ms and --late only to the modules at "
                        "these addresses (repeat or give a comma list); by default they apply "
                        "to every module."),
         QStringLiteral("A")},
        {QStringLiteral("silent"),
         QStringLiteral("The modules at these addresses (repeat or give a comma list) answer "
                        "searches and ignore everything else, as a module whose configuration "
                        "service hangs."),
         QStringLiteral("A")},
        {QStringLiteral("quiet"), QStringLiteral("Do not log handled requests to stderr.")},
    });
}

namespace {

// Every failure while reading options is reported as InvalidInput, with the collected message as
// its text.
Problem BadOption(const QString &text) {
    return Problem{ProblemKind::InvalidInput, text.toStdString()};
}

} // namespace

ProblemOr<SimOptions> ReadSimOptions(const QCommandLineParser &parser) {
    OptionReader r(parser);
    SimOptions o;

    // Positional arguments end reading at once, before any option is looked at, so this is the
    // only problem reported then.
    if (!parser.positionalArguments().isEmpty())
        return BadOption(
            QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    qint64 count = 1;
    r.integer(QStringLiteral("modules"), 1, kMaxModules, count);

    std::uint32_t first = (127u << 24) | 2u;
    if (parser.isSet(QStringLiteral("first-ip"))) {
        const QString text = parser.value(QStringLiteral("first-ip"));
        const auto ip = ParseIpv4(text);
        if (!ip)
            r.fail(QStringLiteral("--first-ip %1: not an IPv4 address").arg(text));
        else if ((*ip >> 24) != 127)
            r.fail(QStringLiteral("--first-ip %1 is outside 127.0.0.0/8: the simulator only uses "
                                  "loopback addresses")
                       .arg(text));
        else
            first = *ip;
    }
    constexpr std::uint32_t kLastUsable = (127u << 24) | 0xFFFFFEu; // 127.255.255.254
    if ((first & 0xFFFFFFu) == 0)
        r.fail(QStringLiteral("--first-ip %1: 127.0.0.0 names the network, not a host")
                   .arg(Ipv4Text(ToIpv4(first))));
    else if (first > kLastUsable || kLastUsable - first < static_cast<std::uint32_t>(count - 1))
        r.fail(QStringLiteral("%1 modules from %2 would go past 127.255.255.254")
                   .arg(count)
                   .arg(Ipv4Text(ToIpv4(first))));

    // Each --version may be a comma list, and all values are gathered in order; modules take them
    // in turn, so 50,52 over three modules gives 50, 52, 50.
    std::vector<std::uint16_t> versions;
    for (const QString &value : parser.values(QStringLiteral("version"))) {
        for (const QString &part : value.split(u',')) {
            bool ok = false;
            const uint v = part.trimmed().toUInt(&ok);
            // An empty part, as in "50,,52", fails toUInt and is reported like any other bad
            // value.
            if (!ok || v > 0xFFFF)
                r.fail(
                    QStringLiteral("--version %1: expected versions from 0 to 65535").arg(value));
            else
                versions.push_back(static_cast<std::uint16_t>(v));
        }
    }
    if (versions.empty())
        versions.push_back(52);

    // Gathered in order like the versions; a single MAC is counted up per module, several are used
    // in turn.
    std::vector<std::uint64_t> macs;
    for (const QString &value : parser.values(QStringLiteral("mac"))) {
        for (const QString &part : value.split(u',')) {
            if (const auto m = ParseMac(part.trimmed()))
                macs.push_back(*m);
            else
                r.fail(QStringLiteral("--mac %1: expected six hex pairs such as 00-00-00-22-36-78")
                           .arg(part));
        }
    }
    if (macs.empty())
        macs.push_back(0x000000223678);

    // Only the first module is given this Ip, in the loop at the end.
    std::optional<Ipv4> blockIp;
    if (parser.isSet(QStringLiteral("ip-in-block"))) {
        const QString text = parser.value(QStringLiteral("ip-in-block"));
        if (const auto ip = ParseIpv4(text))
            blockIp = ToIpv4(*ip);
        else
            r.fail(QStringLiteral("--ip-in-block %1: not an IPv4 address").arg(text));
    }

    r.probability(QStringLiteral("drop"), o.faults.drop);
    r.probability(QStringLiteral("duplicate"), o.faults.duplicate);
    r.probability(QStringLiteral("delay-probability"), o.faults.delayProbability);
    qint64 delayMs = 0;
    r.integer(QStringLiteral("delay-ms"), 0, 600000, delayMs);
    o.faults.delay = std::chrono::milliseconds(delayMs);

    if (parser.isSet(QStringLiteral("seed"))) {
        bool ok = false;
        const QString text = parser.value(QStringLiteral("seed"));
        o.faults.seed = text.trimmed().toULongLong(&ok);
        if (!ok)
            r.fail(QStringLiteral("--seed %1: expected a whole number from 0 to %2")
                       .arg(text)
                       .arg(std::numeric_limits<std::uint64_t>::max()));
    } else {
        std::random_device device;
        // With no --seed, two random_device draws make the seed: the first fills the upper 32
        // bits, the second is ORed into the lower.
        o.faults.seed = (static_cast<std::uint64_t>(device()) << 32) | device();
    }

    qint64 spacing = 100;
    r.integer(QStringLiteral("reply-spacing-us"), 0, 1000000, spacing);
    o.replySpacing = std::chrono::microseconds(spacing);

    qint64 port = kModulePort;
    r.integer(QStringLiteral("port"), 1, 65535, port);
    o.port = static_cast<std::uint16_t>(port);
    o.quiet = parser.isSet(QStringLiteral("quiet"));
    r.probability(QStringLiteral("late"), o.faults.late);
    // --no-echo sets Zeros first, so a later valid --ack-bytes overwrites it; the contradiction is
    // reported only when r.choice returns true and the result is not Zeros, which lets --no-echo
    // with --ack-bytes zeros pass.
    const bool noEcho = parser.isSet(QStringLiteral("no-echo"));
    if (noEcho)
        o.tables.ackBytes = AckBytes::Zeros;
    if (r.choice(QStringLiteral("ack-bytes"),
                 {{QStringLiteral("echo"), AckBytes::Echo},
                  {QStringLiteral("zeros"), AckBytes::Zeros},
                  {QStringLiteral("pattern"), AckBytes::Pattern}},
                 o.tables.ackBytes) &&
        noEcho && o.tables.ackBytes != AckBytes::Zeros)
        r.fail(QStringLiteral("--no-echo stands for --ack-bytes zeros and contradicts --ack-bytes "
                              "%1")
                   .arg(parser.value(QStringLiteral("ack-bytes"))));
    r.choice(
        QStringLiteral("filing"),
        {{QStringLiteral("order"), Filing::Order}, {QStringLiteral("arrival"), Filing::Arrival}},
        o.tables.filing);
    r.choice(QStringLiteral("download-order"),
             {{QStringLiteral("index"), DownloadOrder::Index},
              {QStringLiteral("stored"), DownloadOrder::Stored}},
             o.tables.downloadOrder);
    // Compared with o.port after --port was read, so a reply port equal to a changed listening
    // port is refused too, while 0 passes through for the system to pick.
    if (parser.isSet(QStringLiteral("reply-port"))) {
        qint64 replyPort = 0;
        if (r.integer(QStringLiteral("reply-port"), 0, 65535, replyPort)) {
            if (replyPort == o.port)
                r.fail(QStringLiteral("--reply-port %1 is the port the modules listen on; choose "
                                      "another one, or 0 for one the system picks")
                           .arg(replyPort));
            else
                o.replyPort = static_cast<std::uint16_t>(replyPort);
        }
    }
    // Each value fills o.tables.preload directly; a bad value adds its message and the reading
    // goes on with the next.
    for (const QString &value : parser.values(QStringLiteral("table")))
        if (const auto error = ReadTableOption(value, o.tables))
            r.fail(*error);

    // One loop serves both options; the name decides which list an address goes to.
    for (const QString &name : {QStringLiteral("faulty"), QStringLiteral("silent")}) {
        for (const QString &value : parser.values(name)) {
            for (const QString &part : value.split(u',')) {
                if (const auto ip = ParseIpv4(part))
                    (name == QLatin1String("faulty") ? o.faulty : o.silent).push_back(ToIpv4(*ip));
                else
                    r.fail(QStringLiteral("--%1 %2: not an IPv4 address").arg(name, part));
            }
        }
    }

    // All options have been read by now, so one run reports what OptionReader collected, and
    // modules are built only from values that passed.
    if (!r.error().isEmpty())
        return BadOption(r.error());

    for (qint64 i = 0; i < count; ++i) {
        ModuleIdentity id;
        id.address = ToIpv4(first + static_cast<std::uint32_t>(i));
        // One MAC: the others count up from it; several: used in turn.
        id.mac = macs.size() == 1 ? ToMac(macs[0] + static_cast<std::uint64_t>(i))
                                  : ToMac(macs[static_cast<std::size_t>(i) % macs.size()]);
        id.version = versions[static_cast<std::size_t>(i) % versions.size()];
        if (i == 0)
            id.blockIp = blockIp;
        o.modules.push_back(id);
    }
    return o;
}

// QCommandLineParser::parse takes the first argument as the program name, so args must start with
// it; help options are parsed but not acted on here.
ProblemOr<SimOptions> ParseSimOptions(const QStringList &args) {
    QCommandLineParser parser;
    AddSimOptions(parser);
    if (!parser.parse(args))
        return BadOption(parser.errorText());
    return ReadSimOptions(parser);
}

} // namespace tolvane::sim
