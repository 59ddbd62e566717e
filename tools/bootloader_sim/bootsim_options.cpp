/*
 * Turns the simulator's command line into BootsimOptions with QCommandLineParser, reading checked
 * values through an OptionReader that collects their errors. Flags and paths come straight from
 * the parser; --trailer goes through Unescaped and --duplicate-after is split here. The caller
 * gets the options only when no error was collected, else the error text; --help returns the help
 * text with `help` set.
 */
#include "bootsim_options.h"

#include <QCommandLineParser>
#include <cctype>
#include <optional>

#include "platform/option_reader.h"

namespace tolvane::bootsim {

namespace {

// The value of `name` as a whole number, `fallback` when the option is not given or wrong.
qint64 Integer(OptionReader &read, const char *name, qint64 min, qint64 max, qint64 fallback,
               int base = 10) {
    qint64 value = fallback;
    read.integer(QLatin1String(name), min, max, value, base);
    return value;
}

// `text` with the escapes \r, \n, \t, \\ and \xHH as the bytes they stand for; nullopt
// when an escape is unknown or incomplete.
std::optional<Bytes> Unescaped(const QString &text) {
    // This works on the UTF-8 bytes, so a non-ASCII character passes through as its several bytes.
    // For example, \r\n gives 0D 0A.
    const QByteArray raw = text.toUtf8();
    Bytes bytes;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            bytes.push_back(static_cast<std::uint8_t>(raw[i]));
            continue;
        }
        // A lone backslash at the end is an incomplete escape.
        if (++i >= raw.size())
            return std::nullopt;
        switch (raw[i]) {
        case 'r':
            bytes.push_back('\r');
            break;
        case 'n':
            bytes.push_back('\n');
            break;
        case 't':
            bytes.push_back('\t');
            break;
        case '\\':
            bytes.push_back('\\');
            break;
        case 'x':
            // Exactly two hex digits must follow the x. \x2E gives the single byte 0x2E and moves
            // i past both digits, while \x2 at the end or \xG0 fails.
            if (i + 2 >= raw.size() || !std::isxdigit(static_cast<unsigned char>(raw[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(raw[i + 2])))
                return std::nullopt;
            bytes.push_back(static_cast<std::uint8_t>(raw.mid(i + 1, 2).toUInt(nullptr, 16)));
            i += 2;
            break;
        default:
            return std::nullopt;
        }
    }
    return bytes;
}

} // namespace

std::variant<BootsimOptions, QString> ParseBootsimOptions(const QStringList &args, bool &help) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated serial bootloader on a pseudo-terminal. Prints the terminal's "
                       "path on standard output, then serves until SIGTERM or SIGINT."));
    const QCommandLineOption helpOption(QStringList{"h", "help"}, "Show this help.");
    parser.addOption(helpOption);
    parser.addOptions({
        {"no-text", "Send no progress text, only reply frames."},
        {"text-gap", "Pause before and after each progress text (default 150).", "ms"},
        {"no-line-time", "Answer at once instead of after the bytes' time on an 8N1 line."},
        {"drop", "Probability that a reply frame is not sent.", "p"},
        {"corrupt", "Probability that a reply frame has one byte changed.", "p"},
        {"split", "Probability that a reply frame arrives in two pieces.", "p"},
        {"duplicate", "Probability that a reply frame is sent twice.", "p"},
        {"duplicate-after",
         "The second copy of a duplicated reply comes MIN to MAX ms (drawn evenly) after the "
         "first, holding back no reply behind it, e.g. 250-450 (default: right behind it).",
         "min-max"},
        {"bad-cell",
         "A bad flash cell: the byte written at this address is stored with its lowest bit "
         "inverted.",
         "hex"},
        {"delay", "Extra delay of reply frames.", "ms"},
        {"reply-header",
         "What block replies carry before the block: echo (the request's first six bytes, "
         "default), aa55 (AA 55 00 00 00 00) or zero-block (0D 0A 02 02 00 00 whatever block "
         "was asked).",
         "kind"},
        {"reply-delay",
         "Time taken for each request before its reply frame starts, one request after the "
         "other (250 or 400 is slower than the tool's tick: its requests go out twice and both "
         "are answered).",
         "ms"},
        {"delay-probability", "Probability that --delay applies (default 1).", "p"},
        {"seed", "Seed of the fault decisions (default 1).", "n"},
        {"fault-mode-acks", "Apply the faults to the write-mode and read-mode acknowledgements "
                            "too (by default only block acknowledgements and block replies)."},
        {"trailer",
         "Send these bytes right behind each reply frame, in the same write, e.g. \".\" or "
         "\"\\r\\n\" (escapes: \\r \\n \\t \\\\ \\xHH).",
         "text"},
        {"silent-after-write", "Answer nothing once a write is complete (a module that hangs "
                               "after taking its firmware)."},
        {"image-out", "Write the written range to this file after each complete write.", "file"},
        {"events", "Record frames and faults in this file instead of standard error.", "file"},
        {"load", "Put this image into the flash at start.", "file"},
        {"load-address", "Where --load puts it (default 0x08005000).", "hex"},
    });
    // A parse error, such as an unknown option or a missing value, comes back as the parser's own
    // text.
    if (!parser.parse(args))
        return parser.errorText();
    // Help is checked only after a successful parse, so --help given alongside an unknown option
    // still reports the error.
    if (parser.isSet(helpOption)) {
        help = true;
        return parser.helpText();
    }
    // The simulator takes no positional arguments; the first stray one is named in the error.
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first());

    BootsimOptions options;
    OptionReader read(parser);
    options.chatter = !parser.isSet("no-text");
    // Line time is on unless disabled, so replies wait for the simulated transfer of each
    // request's bytes.
    options.lineTime = !parser.isSet("no-line-time");
    options.faultModeAcks = parser.isSet("fault-mode-acks");
    options.silentAfterWrite = parser.isSet("silent-after-write");
    // A bad escape is recorded through read and reported with the other errors at the end, leaving
    // trailer as it was.
    if (parser.isSet("trailer")) {
        if (const auto trailer = Unescaped(parser.value("trailer")))
            options.trailer = *trailer;
        else
            read.fail(QStringLiteral("--trailer %1: an escape is not one of \\r \\n \\t "
                                     "\\\\ \\xHH")
                          .arg(parser.value("trailer")));
    }
    // Accepts 0 to 10000 ms, and 150 when not given.
    options.textGap = std::chrono::milliseconds(Integer(read, "text-gap", 0, 10000, 150));
    read.probability(QStringLiteral("drop"), options.faults.drop);
    read.probability(QStringLiteral("corrupt"), options.faults.corrupt);
    read.probability(QStringLiteral("split"), options.faults.split);
    read.probability(QStringLiteral("duplicate"), options.faults.duplicate);
    read.probability(QStringLiteral("delay-probability"), options.faults.delayProbability);
    options.faults.delay = std::chrono::milliseconds(Integer(read, "delay", 0, 60000, 0));
    if (parser.isSet("duplicate-after")) {
        // Splitting on '-' gives exactly two parts for 250-450. A negative number or a single
        // value gives another count and fails the check below.
        const QStringList range = parser.value("duplicate-after").split(QLatin1Char('-'));
        bool okMin = false, okMax = false;
        const long long min = range.value(0).trimmed().toLongLong(&okMin);
        const long long max = range.size() == 2 ? range[1].trimmed().toLongLong(&okMax) : 0;
        // Both limits are inclusive: 1-1 and 250-450 pass, while 450-250, 0-10 and 1-60001 fail.
        if (range.size() != 2 || !okMin || !okMax || min < 1 || max < min || max > 60000)
            read.fail(QStringLiteral("--duplicate-after %1: expected MIN-MAX milliseconds, "
                                     "1 <= MIN <= MAX <= 60000, e.g. 250-450")
                          .arg(parser.value("duplicate-after")));
        else {
            options.faults.duplicateAfterMin = std::chrono::milliseconds(min);
            options.faults.duplicateAfterMax = std::chrono::milliseconds(max);
        }
    }
    // badCell is set only when the option is given, so without it no cell is faulty.
    if (parser.isSet("bad-cell"))
        options.badCell =
            static_cast<std::uint32_t>(Integer(read, "bad-cell", 0, 0xFFFFFFFFLL, 0, 16));
    options.replyDelay = std::chrono::milliseconds(Integer(read, "reply-delay", 0, 60000, 0));
    read.choice(QStringLiteral("reply-header"),
                {{QStringLiteral("echo"), ReplyHeader::Echo},
                 {QStringLiteral("aa55"), ReplyHeader::AA55},
                 {QStringLiteral("zero-block"), ReplyHeader::ZeroBlock}},
                options.replyHeader);
    // The seed is read as a non-negative qint64 and then widened, so values above the qint64
    // maximum cannot be given.
    options.faults.seed =
        static_cast<std::uint64_t>(Integer(read, "seed", 0, std::numeric_limits<qint64>::max(), 1));
    options.loadAddress =
        static_cast<std::uint32_t>(Integer(read, "load-address", 0, 0xFFFFFFFFLL, 0x08005000, 16));
    // Unset path options give empty strings, which the server treats as not wanted.
    options.imageOut = parser.value("image-out").toStdString();
    options.eventsPath = parser.value("events").toStdString();
    options.loadPath = parser.value("load").toStdString();
    // Every option has been read before this check, so an error in one does not stop the others
    // from being read and checked.
    if (!read.error().isEmpty())
        return read.error();
    return options;
}

} // namespace tolvane::bootsim
