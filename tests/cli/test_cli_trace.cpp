// tolvane-cli --trace: the capture file of a real exchange with tolvane-sim on loopback, read
// back with libpcap, and the trace file that cannot be written.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/capture_reader.h"
#include "support/cli_process.h"
#include "support/sim_process.h"

namespace tolvane {
namespace {

using testing::CapturedPacket;
using testing::Ipv4HeaderSum;
using testing::ReadCapture;
using testing::SimProcess;
using testing::U16At;

QByteArray Hex(const char *text) {
    return QByteArray::fromHex(text);
}

class CliTrace : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        sim =
            std::make_unique<SimProcess>(QStringList{"--modules", "1", "--first-ip", "127.0.0.2"});
        ASSERT_FALSE(sim->waitReady().isEmpty());
    }
    std::unique_ptr<SimProcess> sim;
    QTemporaryDir dir;
};

TEST_F(CliTrace, WriteIsRecordedAsIpv4UdpPacketsWithRealAddressesPortsAndBytes) {
    const QString trace = dir.filePath("write.pcap");
    const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
    // The option after the command name, as it may be given anywhere.
    const testing::CliResult r =
        testing::RunCliFromLoopback({"write", "127.0.0.2", "--trace", trace});
    const qint64 after = QDateTime::currentMSecsSinceEpoch() * 1000 + 1000;
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    ASSERT_EQ(r.out, QStringLiteral("接收成功。\n"));

    int linkType = -1;
    const std::vector<CapturedPacket> packets = ReadCapture(trace, &linkType);
    EXPECT_EQ(linkType, DLT_RAW);
    // Search, the module's search reply, the parameter write, the receive-success reply.
    const struct {
        const char *from;
        int fromPort;
        const char *to;
        int toPort;
        int size;
        QByteArray payload; // empty: the block, only its length is checked
    } expected[] = {
        {"127.0.0.1", 10006, "127.255.255.255", 1501, 7, Hex("55AA0104030D0A")},
        {"127.0.0.2", 1501, "127.0.0.1", 10006, 210, {}},
        {"127.0.0.1", 10006, "127.0.0.2", 1501, 210, {}},
        {"127.0.0.2", 1501, "127.0.0.1", 10006, 7, Hex("55AA8004030D0A")},
    };
    ASSERT_EQ(packets.size(), std::size(expected));
    qint64 previous = before;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        const CapturedPacket &p = packets[i];
        const auto &e = expected[i];
        EXPECT_EQ(p.from, QString::fromLatin1(e.from));
        EXPECT_EQ(p.fromPort, e.fromPort);
        EXPECT_EQ(p.to, QString::fromLatin1(e.to));
        EXPECT_EQ(p.toPort, e.toPort);
        EXPECT_EQ(p.payload.size(), e.size);
        if (!e.payload.isEmpty()) {
            EXPECT_EQ(p.payload.toHex(), e.payload.toHex());
        }
        // IPv4, no options, UDP, lengths that agree with the payload, a valid header checksum.
        EXPECT_EQ(quint8(p.ip[0]), 0x45);
        EXPECT_EQ(U16At(p.ip, 2), 28 + e.size);
        EXPECT_EQ(quint8(p.ip[9]), 17);
        EXPECT_EQ(Ipv4HeaderSum(p.ip), 0xFFFF);
        EXPECT_EQ(U16At(p.ip, 24), 8 + e.size);
        // Real times, in order.
        EXPECT_GE(p.micros, previous);
        EXPECT_LE(p.micros, after);
        previous = p.micros;
    }
}

TEST_F(CliTrace, AnUnwritableTraceFileEndsWithExit1BeforeAnythingIsSent) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("serial-blocked.pcap.serial.txt"));
    const struct {
        QString trace;
        QString names; // what the reason must name
    } rows[] = {
        {dir.filePath("missing/t.pcap"), dir.filePath("missing/t.pcap")},
        {dir.filePath("folder"), QStringLiteral("是文件夹")},
        {dir.filePath("serial-blocked.pcap"), dir.filePath("serial-blocked.pcap.serial.txt")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.trace.toStdString());
        const testing::CliResult r =
            testing::RunCliFromLoopback({"--trace", row.trace, "show", "127.0.0.2"});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains(QStringLiteral("无法写入跟踪文件"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(row.names)) << r.err.toStdString();
    }
    const testing::CliResult r =
        testing::RunCliFromLoopback({"--trace", dir.filePath("t.pcap"), "show", "127.0.0.2"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The one search the module saw is the last command's.
    ASSERT_TRUE(sim->waitLog(QStringLiteral("search from 127.0.0.1")));
    EXPECT_EQ(sim->err().count(QStringLiteral("search from 127.0.0.1")), 1)
        << sim->err().toStdString();
}

TEST_F(CliTrace, MissingTraceFileNameIsBadInput) {
    for (const QStringList &args :
         {QStringList{"search", "--trace"}, QStringList{"--trace=", "search"},
          QStringList{"--trace", "--from", "search"}}) {
        const testing::CliResult r = testing::RunCliFromLoopback(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("--trace"))) << r.err.toStdString();
    }
}

} // namespace
} // namespace tolvane
