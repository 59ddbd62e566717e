// tolvane-cli --trace: the capture file of a real exchange with tolvane-sim on loopback, read
// back with libpcap, and the trace file that cannot be written.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include "support/cli_process.h"
#include "support/sim_process.h"

namespace tolvane {
namespace {

using testing::SimProcess;

QByteArray Hex(const char *text) {
    return QByteArray::fromHex(text);
}

// One packet of the capture, its headers taken apart here rather than by our writer's code.
struct Packet {
    qint64 micros = 0;
    QByteArray ip; // the whole packet as recorded
    QString from, to;
    int fromPort = 0, toPort = 0;
    QByteArray payload;
};

QString AddressAt(const QByteArray &ip, int at) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(quint8(ip[at]))
        .arg(quint8(ip[at + 1]))
        .arg(quint8(ip[at + 2]))
        .arg(quint8(ip[at + 3]));
}

int U16At(const QByteArray &bytes, int at) {
    return quint8(bytes[at]) << 8 | quint8(bytes[at + 1]);
}

// The one's-complement sum over a header that carries its checksum: 0xFFFF when it is right.
int HeaderSum(const QByteArray &ip) {
    quint32 sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum += static_cast<quint32>(U16At(ip, i));
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<int>(sum);
}

std::vector<Packet> ReadCapture(const QString &file, int *linkType) {
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t *capture = pcap_open_offline(QFile::encodeName(file).constData(), error);
    EXPECT_NE(capture, nullptr) << error;
    std::vector<Packet> packets;
    if (!capture)
        return packets;
    *linkType = pcap_datalink(capture);
    pcap_pkthdr *header = nullptr;
    const u_char *data = nullptr;
    while (pcap_next_ex(capture, &header, &data) == 1) {
        Packet p;
        p.micros = qint64(header->ts.tv_sec) * 1'000'000 + header->ts.tv_usec;
        EXPECT_EQ(header->caplen, header->len) << "nothing cut";
        p.ip = QByteArray(reinterpret_cast<const char *>(data), int(header->caplen));
        if (p.ip.size() >= 28) {
            p.from = AddressAt(p.ip, 12);
            p.to = AddressAt(p.ip, 16);
            p.fromPort = U16At(p.ip, 20);
            p.toPort = U16At(p.ip, 22);
            p.payload = p.ip.mid(28);
        }
        packets.push_back(p);
    }
    pcap_close(capture);
    return packets;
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
    const std::vector<Packet> packets = ReadCapture(trace, &linkType);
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
        const Packet &p = packets[i];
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
        EXPECT_EQ(HeaderSum(p.ip), 0xFFFF);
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
        {dir.filePath("folder"), QStringLiteral("这是一个文件夹")},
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
