// Reading the simulator's command line: module addresses, identities, faults and refusals.
#include "sim_options.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/files.h"

namespace tolvane::sim {
namespace {

// Puts a program name in front because ParseSimOptions reads the list like a full command line. On
// refusal it records a non-fatal failure with the arguments and the problem text, then returns a
// default SimOptions, so the caller's own checks also fail instead of crashing.
SimOptions Parse(QStringList args) {
    args.prepend(QStringLiteral("tolvane-sim"));
    const auto result = ParseSimOptions(args);
    if (!result) {
        ADD_FAILURE() << args.join(u' ').toStdString() << ": " << result.problem().text;
        return {};
    }
    return *result;
}

// Turns each module's address into dotted text, in module order, for a compact whole-list
// comparison.
std::vector<std::string> Addresses(const SimOptions &o) {
    std::vector<std::string> out;
    for (const ModuleIdentity &m : o.modules)
        out.push_back(IpToText(m.address));
    return out;
}

// An empty command line must give one module with the listed address, MAC and version 52, no block
// IP, port 1501, 100 µs between replies, no faults and logging on.
TEST(SimOptions, DefaultsToOneModuleOnTheModulePort) {
    const SimOptions o = Parse({});
    ASSERT_EQ(o.modules.size(), 1u);
    EXPECT_EQ(IpToText(o.modules[0].address), "127.0.0.2");
    EXPECT_EQ(MacToText(o.modules[0].mac), "00-00-00-22-36-78");
    EXPECT_EQ(o.modules[0].version, 52);
    EXPECT_FALSE(o.modules[0].blockIp);
    EXPECT_EQ(o.port, 1501);
    EXPECT_EQ(o.replySpacing, std::chrono::microseconds(100));
    EXPECT_FALSE(o.faults.any());
    EXPECT_FALSE(o.quiet);
}

TEST(SimOptions, ModulesCountUpAcrossOctetsFromTheFirstAddressAndMac) {
    const SimOptions o =
        Parse({"--modules", "3", "--first-ip", "127.1.0.255", "--mac", "02-00-00-00-FF-FF"});
    EXPECT_EQ(Addresses(o), (std::vector<std::string>{"127.1.0.255", "127.1.1.0", "127.1.1.1"}));
    ASSERT_EQ(o.modules.size(), 3u);
    EXPECT_EQ(MacToText(o.modules[0].mac), "02-00-00-00-FF-FF");
    EXPECT_EQ(MacToText(o.modules[1].mac), "02-00-00-01-00-00");
    EXPECT_EQ(MacToText(o.modules[2].mac), "02-00-00-01-00-01");
}

// Repeated --mac flags add to one list, and the list is used in turn. Here three values serve
// three modules, with the first MAC given twice. With only two values, the third module wraps back
// to the first value.
TEST(SimOptions, SeveralMacsAreGivenInTurnSoThatModulesCanShareOne) {
    const SimOptions o = Parse({"--modules", "3", "--mac", "00-00-00-00-00-01,00-00-00-00-00-02",
                                "--mac", "00-00-00-00-00-01"});
    ASSERT_EQ(o.modules.size(), 3u);
    EXPECT_EQ(MacToText(o.modules[0].mac), "00-00-00-00-00-01");
    EXPECT_EQ(MacToText(o.modules[1].mac), "00-00-00-00-00-02");
    EXPECT_EQ(MacToText(o.modules[2].mac), "00-00-00-00-00-01");
    const SimOptions two =
        Parse({"--modules", "3", "--mac", "00-00-00-00-00-01,00-00-00-00-00-02"});
    EXPECT_EQ(MacToText(two.modules[2].mac), "00-00-00-00-00-01");
}

TEST(SimOptions, TheLastLoopbackHostIsReachable) {
    EXPECT_EQ(Addresses(Parse({"--modules", "5", "--first-ip", "127.255.255.250"})).back(),
              "127.255.255.254");
    EXPECT_EQ(Parse({"--modules", "254", "--first-ip", "127.0.0.1"}).modules.size(), 254u);
}

// Both lists keep the order in which the addresses were given across repeated flags, and stay
// empty when the flag is absent.
TEST(SimOptions, FaultyAndSilentModulesAreListedByAddress) {
    const SimOptions o = Parse({"--modules", "4", "--faulty", "127.0.0.3,127.0.0.4", "--silent",
                                "127.0.0.5", "--silent", "127.0.0.2"});
    EXPECT_EQ(o.faulty, (std::vector<Ipv4>{{127, 0, 0, 3}, {127, 0, 0, 4}}));
    EXPECT_EQ(o.silent, (std::vector<Ipv4>{{127, 0, 0, 5}, {127, 0, 0, 2}}));
    EXPECT_TRUE(Parse({}).faulty.empty());
}

// A list shorter than the module count is reused from its start. Repeated flags append. A space
// after a comma is accepted. Values beyond the module count, such as the 7 in the last row, are
// never reached.
TEST(SimOptions, VersionsAreUsedInTurn) {
    struct {
        QStringList args;
        std::vector<std::uint16_t> versions;
    } const cases[] = {
        {{"--modules", "3", "--version", "45,52"}, {45, 52, 45}},
        {{"--modules", "4", "--version", "45", "--version", "146"}, {45, 146, 45, 146}},
        {{"--modules", "2", "--version", "100, 101", "--version", "7"}, {100, 101}},
    };
    for (const auto &c : cases) {
        std::vector<std::uint16_t> got;
        for (const ModuleIdentity &m : Parse(c.args).modules)
            got.push_back(m.version);
        // The arguments are printed with a failing row so the failing case can be identified.
        EXPECT_EQ(got, c.versions) << c.args.join(u' ').toStdString();
    }
}

TEST(SimOptions, IpInBlockOnlyConcernsTheFirstModule) {
    const SimOptions o = Parse({"--modules", "2", "--ip-in-block", "192.168.0.7"});
    ASSERT_EQ(o.modules.size(), 2u);
    ASSERT_TRUE(o.modules[0].blockIp);
    EXPECT_EQ(IpToText(*o.modules[0].blockIp), "192.168.0.7");
    EXPECT_EQ(IpToText(o.modules[0].address), "127.0.0.2");
    EXPECT_FALSE(o.modules[1].blockIp);
}

// --delay-ms alone switches the delay on with probability 1.0.
TEST(SimOptions, FaultsAndTiming) {
    const SimOptions delayed = Parse({"--delay-ms", "30"});
    EXPECT_EQ(delayed.faults.delay, std::chrono::milliseconds(30));
    EXPECT_EQ(delayed.faults.delayProbability, 1.0);
    EXPECT_TRUE(delayed.faults.any());

    // The seed accepts the largest 64-bit unsigned value, 2^64 - 1. A reply spacing of 0 µs is
    // accepted.
    const SimOptions o = Parse({"--drop", "0.25", "--duplicate", "1", "--delay-ms", "5",
                                "--delay-probability", "0", "--seed", "18446744073709551615",
                                "--reply-spacing-us", "0", "--port", "15010", "--quiet"});
    EXPECT_EQ(o.faults.drop, 0.25);
    EXPECT_EQ(o.faults.duplicate, 1.0);
    EXPECT_EQ(o.faults.delayProbability, 0.0);
    EXPECT_EQ(o.faults.seed, 18446744073709551615ull);
    EXPECT_EQ(o.replySpacing, std::chrono::microseconds(0));
    EXPECT_EQ(o.port, 15010);
    EXPECT_TRUE(o.quiet);
}

// A command-table file as the tool writes it.
QString WriteTable(const QTemporaryDir &dir, const char *name, const char *text) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(tolvane::testing::WriteFile(path, text)) << name;
    return path;
}

// The [Net] section is not a command row. "2=" fills preload[1] and leaves port 1's table empty.
TEST(SimOptions, TablesEchoAndLateAnswers) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = WriteTable(dir, "cmds.par",
                                    "[Net]\nIP=1.2.3.4\n"
                                    "[0]\nCmd_Order=0\nReg_Name=T1\nSlave_Address=1\n"
                                    "Reg_Address=4660\nReg_Type=读写\n"
                                    "[1]\nCmd_Order=1\nReg_Name=T2\nSlave_Address=300\n"
                                    "Reg_Address=70000\nReg_Type=只读\n");
    const SimOptions o = Parse({"--table", "2=" + file, "--no-echo", "--late", "0.5"});
    EXPECT_EQ(o.tables.ackBytes, AckBytes::Zeros);
    EXPECT_EQ(o.faults.late, 0.5);
    EXPECT_TRUE(o.faults.any());
    EXPECT_TRUE(o.tables.preload[0].empty());
    // The numbers are cut to bytes. Reg_Address 4660 is 0x1234, so 0x12 and 0x34. Slave_Address
    // 300 is 0x12C, and only 0x2C is kept. Reg_Address 70000 is 0x11170, and only 0x1170 survives
    // as 0x11 and 0x70. The two Reg_Type texts lead to 1 and 0 in the last field.
    EXPECT_EQ(o.tables.preload[1],
              (std::vector<StoredCommand>{{0, 1, 0x12, 0x34, 0, 1}, {1, 0x2C, 0x11, 0x70, 0, 0}}));

    // Without flags, acknowledgements echo the row, rows are filed by order, downloads go by
    // index, there is no separate reply port and no answer is late.
    const SimOptions plain = Parse({});
    EXPECT_EQ(plain.tables.ackBytes, AckBytes::Echo);
    EXPECT_EQ(plain.tables.filing, Filing::Order);
    EXPECT_EQ(plain.tables.downloadOrder, DownloadOrder::Index);
    EXPECT_FALSE(plain.replyPort);
    EXPECT_EQ(plain.faults.late, 0.0);
}

// One accepted command line, with the three table behaviours and the reply port it must produce.
struct VariantOptionsCase {
    const char *name;
    QStringList args;
    AckBytes ackBytes;
    Filing filing;
    DownloadOrder downloadOrder;
    // Empty when answers leave from the listening port. 0 is a real value here, distinct from
    // empty.
    std::optional<std::uint16_t> replyPort;
};

class SimVariantOptions : public ::testing::TestWithParam<VariantOptionsCase> {};

TEST_P(SimVariantOptions, AreRead) {
    const VariantOptionsCase &c = GetParam();
    const SimOptions o = Parse(c.args);
    EXPECT_EQ(o.tables.ackBytes, c.ackBytes);
    EXPECT_EQ(o.tables.filing, c.filing);
    EXPECT_EQ(o.tables.downloadOrder, c.downloadOrder);
    EXPECT_EQ(o.replyPort, c.replyPort);
}

// --no-echo with --ack-bytes zeros agrees and is accepted. A reply port of 0 is stored as 0, not
// as empty. 1501 is accepted as a reply port only because --port moves the listening port to
// 15010.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimVariantOptions,
    ::testing::Values(VariantOptionsCase{"echo",
                                         {"--ack-bytes", "echo"},
                                         AckBytes::Echo,
                                         Filing::Order,
                                         DownloadOrder::Index,
                                         std::nullopt},
                      VariantOptionsCase{"zeros",
                                         {"--ack-bytes", "zeros"},
                                         AckBytes::Zeros,
                                         Filing::Order,
                                         DownloadOrder::Index,
                                         std::nullopt},
                      VariantOptionsCase{"noEchoWithZeros",
                                         {"--no-echo", "--ack-bytes", "zeros"},
                                         AckBytes::Zeros,
                                         Filing::Order,
                                         DownloadOrder::Index,
                                         std::nullopt},
                      VariantOptionsCase{"pattern",
                                         {"--ack-bytes", "pattern"},
                                         AckBytes::Pattern,
                                         Filing::Order,
                                         DownloadOrder::Index,
                                         std::nullopt},
                      VariantOptionsCase{"arrivalStored",
                                         {"--filing", "arrival", "--download-order", "stored"},
                                         AckBytes::Echo,
                                         Filing::Arrival,
                                         DownloadOrder::Stored,
                                         std::nullopt},
                      VariantOptionsCase{"orderIndex",
                                         {"--filing", "order", "--download-order", "index"},
                                         AckBytes::Echo,
                                         Filing::Order,
                                         DownloadOrder::Index,
                                         std::nullopt},
                      VariantOptionsCase{"replyPort",
                                         {"--reply-port", "1502"},
                                         AckBytes::Echo,
                                         Filing::Order,
                                         DownloadOrder::Index,
                                         1502},
                      VariantOptionsCase{"replyPortPicked",
                                         {"--reply-port", "0"},
                                         AckBytes::Echo,
                                         Filing::Order,
                                         DownloadOrder::Index,
                                         0},
                      VariantOptionsCase{"replyPortBesidesAnotherModulePort",
                                         {"--port", "15010", "--reply-port", "1501"},
                                         AckBytes::Echo,
                                         Filing::Order,
                                         DownloadOrder::Index,
                                         1501}),
    [](const auto &info) { return std::string(info.param.name); });

// The row named [1] is the bad one. The problem text must name that row, the column and the cell's
// text.
TEST(SimOptions, TableFileWithACellThatIsNoNumberIsRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = WriteTable(dir, "bad.par",
                                    "[0]\nCmd_Order=0\nSlave_Address=1\nReg_Address=1\n"
                                    "[1]\nCmd_Order=1\nSlave_Address=x7\nReg_Address=1\n");
    // Calls ParseSimOptions directly, because the Parse helper would record the expected refusal
    // as a test failure.
    const auto result = ParseSimOptions({"tolvane-sim", "--table", "1=" + file});
    ASSERT_FALSE(result.ok());
    const QString error = QString::fromStdString(result.problem().text);
    EXPECT_TRUE(error.contains("row 1") && error.contains("Slave_Address") && error.contains("x7"))
        << error.toStdString();
}

// mentions is a piece of text the refusal message must contain, so each case pins down which rule
// refused it.
struct RefusedCase {
    const char *name;
    QStringList args;
    const char *mentions;
};

class SimOptionsRefused : public ::testing::TestWithParam<RefusedCase> {};

// Builds the command line itself for the same reason as above: Parse would turn the refusal into a
// failure.
TEST_P(SimOptionsRefused, WithATextNamingTheProblem) {
    QStringList args = GetParam().args;
    args.prepend(QStringLiteral("tolvane-sim"));
    const auto result = ParseSimOptions(args);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(QString::fromStdString(result.problem().text)
                    .contains(QString::fromUtf8(GetParam().mentions)))
        << result.problem().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimOptionsRefused,
    ::testing::Values(
        RefusedCase{"privateNetwork", {"--first-ip", "192.168.0.2"}, "outside 127.0.0.0/8"},
        RefusedCase{"tenNet", {"--first-ip", "10.0.0.1"}, "outside 127.0.0.0/8"},
        RefusedCase{"justAboveLoopback", {"--first-ip", "128.0.0.1"}, "outside 127.0.0.0/8"},
        RefusedCase{"anyAddress", {"--first-ip", "0.0.0.0"}, "outside 127.0.0.0/8"},
        RefusedCase{"broadcast", {"--first-ip", "255.255.255.255"}, "outside 127.0.0.0/8"},
        RefusedCase{"loopbackBroadcast", {"--first-ip", "127.255.255.255"}, "127.255.255.254"},
        RefusedCase{
            "overflow", {"--first-ip", "127.255.255.250", "--modules", "6"}, "127.255.255.254"},
        RefusedCase{"networkAddress", {"--first-ip", "127.0.0.0"}, "network"},
        RefusedCase{"threeParts", {"--first-ip", "127.0.2"}, "not an IPv4"},
        RefusedCase{"partTooLarge", {"--first-ip", "127.0.0.256"}, "not an IPv4"},
        RefusedCase{"hostName", {"--first-ip", "localhost"}, "not an IPv4"},
        RefusedCase{"noModules", {"--modules", "0"}, "--modules"},
        RefusedCase{"tooManyModules", {"--modules", "255"}, "--modules"},
        RefusedCase{"modulesNotANumber", {"--modules", "two"}, "--modules"},
        RefusedCase{"dropAboveOne", {"--drop", "1.5"}, "--drop"},
        RefusedCase{"dropNegative", {"--drop", "-0.1"}, "--drop"},
        RefusedCase{"dropNaN", {"--drop", "nan"}, "--drop"},
        RefusedCase{"duplicateText", {"--duplicate", "often"}, "--duplicate"},
        RefusedCase{"delayProbability", {"--delay-probability", "2"}, "--delay-probability"},
        RefusedCase{"negativeDelay", {"--delay-ms", "-5"}, "--delay-ms"},
        RefusedCase{"versionTooLarge", {"--version", "65536"}, "--version"},
        RefusedCase{"versionInList", {"--version", "52,x"}, "--version"},
        RefusedCase{"macFiveParts", {"--mac", "00-00-00-22-36"}, "--mac"},
        RefusedCase{"macNotHex", {"--mac", "00-00-00-22-36-GG"}, "--mac"},
        RefusedCase{"macListWithABadOne", {"--mac", "00-00-00-22-36-78,00-00"}, "--mac"},
        RefusedCase{"faultyNotAnAddress", {"--faulty", "127.0.0.2,x"}, "--faulty x"},
        RefusedCase{"silentNotAnAddress", {"--silent", "127.0.0.256"}, "--silent"},
        RefusedCase{"ipInBlock", {"--ip-in-block", "1.2.3"}, "--ip-in-block"},
        RefusedCase{"portZero", {"--port", "0"}, "--port"},
        RefusedCase{"portTooLarge", {"--port", "70000"}, "--port"},
        RefusedCase{"spacingNegative", {"--reply-spacing-us", "-1"}, "--reply-spacing-us"},
        RefusedCase{"seedNegative", {"--seed", "-1"}, "--seed"},
        RefusedCase{"lateAboveOne", {"--late", "1.01"}, "--late"},
        RefusedCase{"ackBytesUnknown", {"--ack-bytes", "ones"}, "echo, zeros, pattern"},
        RefusedCase{"noEchoAndPattern", {"--no-echo", "--ack-bytes", "pattern"}, "contradicts"},
        RefusedCase{"noEchoAndEcho", {"--no-echo", "--ack-bytes", "echo"}, "contradicts"},
        RefusedCase{"filingUnknown", {"--filing", "random"}, "order, arrival"},
        RefusedCase{"downloadOrderUnknown", {"--download-order", "0"}, "index, stored"},
        RefusedCase{"replyPortIsTheModulePort", {"--reply-port", "1501"}, "listen on"},
        RefusedCase{
            "replyPortIsTheChosenPort", {"--port", "2000", "--reply-port", "2000"}, "listen on"},
        RefusedCase{"replyPortTooLarge", {"--reply-port", "65536"}, "--reply-port"},
        RefusedCase{"replyPortNegative", {"--reply-port", "-1"}, "--reply-port"},
        RefusedCase{"tableWithoutPort", {"--table", "cmds.par"}, "PORT=FILE"},
        RefusedCase{"tablePort3", {"--table", "3=cmds.par"}, "PORT 1 or 2"},
        RefusedCase{"tableWithoutFile", {"--table", "1="}, "no file"},
        RefusedCase{"tableMissingFile", {"--table", "1=/nonexistent/cmds.par"}, "no command table"},
        RefusedCase{"unknownOption", {"--broadcast"}, "broadcast"},
        RefusedCase{"strayArgument", {"127.0.0.2"}, "127.0.0.2"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tolvane::sim
