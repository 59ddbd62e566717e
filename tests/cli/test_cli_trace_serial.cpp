// tolvane-cli --trace with the firmware commands: the serial text beside the capture, from real
// exchanges with tolvane-bootsim over its pseudo-terminal.
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/cli_process.h"
#include "support/files.h"
#include "support/sim_process.h"

namespace tolvane {
namespace {

using testing::SimProcess;

constexpr int kCliLimitMs = 60000; // a safety net only

struct Line {
    QString direction;
    int baud = 0;
    QString hex;
};

QString Hex(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

class CliSerialTrace : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        sim = std::make_unique<SimProcess>(
            QStringList{"--image-out", path("written.bin"), "--no-text"});
        port = sim->waitReady();
        ASSERT_TRUE(port.startsWith("/dev/")) << port.toStdString();
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    testing::CliResult Run(const QStringList &args, const QByteArray &input = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", path("config"));
        return testing::RunCliProcess(args, input, env, kCliLimitMs);
    }

    QByteArray Read(const QString &name) const { return testing::ReadFile(path(name)); }

    // The serial text of the trace `name`: its first line explains the columns, every other
    // line is one frame or chunk, at times that never go back.
    std::vector<Line> SerialLines(const QString &name) {
        const QStringList text =
            QString::fromUtf8(Read(name + ".serial.txt")).split('\n', Qt::SkipEmptyParts);
        EXPECT_FALSE(text.isEmpty());
        EXPECT_TRUE(text.value(0).startsWith('#')) << text.value(0).toStdString();
        const QRegularExpression form(
            QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{6}) (TX|RX) (\\d+) "
                           "([0-9A-F]{2}(?: [0-9A-F]{2})*)$"));
        std::vector<Line> lines;
        QString previous;
        for (const QString &line : text.mid(1)) {
            const QRegularExpressionMatch m = form.match(line);
            EXPECT_TRUE(m.hasMatch()) << line.toStdString();
            if (!m.hasMatch())
                continue;
            EXPECT_GE(m.captured(1), previous);
            previous = m.captured(1);
            lines.push_back({m.captured(2), m.captured(3).toInt(), m.captured(4)});
        }
        return lines;
    }

    QTemporaryDir dir;
    std::unique_ptr<SimProcess> sim;
    QString port;
};

TEST_F(CliSerialTrace, WriteAndRestartAreRecordedFrameByFrameWithTheirBaudRates) {
    QByteArray image(600, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 13 + 5);
    ASSERT_TRUE(testing::WriteFile(path("app.bin"), image));
    const QByteArray padded = image + QByteArray(1024 - image.size(), char(0xFF));
    const testing::CliResult w =
        Run({"--trace", path("write.pcap"), "flash-write", "--port", port, path("app.bin")});
    ASSERT_EQ(w.code, 0) << w.err.toStdString();
    ASSERT_EQ(Read("written.bin"), padded);

    std::vector<Line> lines = SerialLines("write.pcap");
    QStringList sent;
    bool writeModeAcknowledged = false;
    for (const Line &line : lines) {
        EXPECT_EQ(line.baud, 115200);
        if (line.direction == QLatin1String("TX"))
            sent << line.hex;
        else if (line.hex.startsWith(QLatin1String("0D 0A 01 01")))
            writeModeAcknowledged = true;
    }
    EXPECT_TRUE(writeModeAcknowledged);
    sent.removeDuplicates(); // a block sent again is no fault of the trace
    // Write mode at 0x08005000 for two blocks of 512 bytes, the two blocks, the reset command.
    ASSERT_EQ(sent.size(), 4) << sent.join('\n').toStdString();
    EXPECT_TRUE(sent[0].startsWith(QLatin1String("0D 0A 01 08 00 50 00 08 00 02 02 00 00 00 ")));
    EXPECT_TRUE(sent[1].startsWith("0D 0A 01 04 02 00 00 " + Hex(padded.left(512)) + ' '));
    EXPECT_TRUE(sent[2].startsWith("0D 0A 01 04 02 01 00 " + Hex(padded.mid(512)) + ' '));
    EXPECT_EQ(sent[3], QLatin1String("0D 0A 05 08 00 00 00 00 00 00 00 00 00 00 99 AA"));
    // Nothing on the network: the capture holds no packet.
    EXPECT_EQ(QFile(path("write.pcap")).size(), 24) << "a capture file header only";

    const testing::CliResult restart =
        Run({"flash-restart", "--port", port, "--trace", path("restart.pcap")});
    ASSERT_EQ(restart.code, 0) << restart.err.toStdString();
    lines = SerialLines("restart.pcap");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].direction, QLatin1String("TX"));
    EXPECT_EQ(lines[0].baud, 9600);
    EXPECT_EQ(lines[0].hex, QLatin1String("0D 0A 04 08 00 00 00 00 00 00 00 00 00 00 64 69"));
}

TEST_F(CliSerialTrace, ReadBackIsRecordedWithoutThePassword) {
    const QByteArray password = "s3cret-Pass";
    ASSERT_EQ(Run({"flash-password", "--password-stdin"}, password + "\n").code, 0);
    const testing::CliResult r = Run({"--trace", path("read.pcap"), "flash-read", "--port", port,
                                      "--size", "1", "--password-stdin", path("back.bin")},
                                     password + "\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray image = Read("back.bin");
    ASSERT_EQ(image.size(), 1024);

    QStringList sent, received;
    for (const Line &line : SerialLines("read.pcap"))
        (line.direction == QLatin1String("TX") ? sent : received) << line.hex;
    ASSERT_GE(sent.size(), 3);
    // Read mode at 0x08005000 for two blocks of 512 bytes, then a request for each block.
    EXPECT_TRUE(sent[0].startsWith(QLatin1String("0D 0A 02 08 00 50 00 08 00 02 02 00 00 00 ")));
    EXPECT_TRUE(sent.filter(QRegularExpression("^0D 0A 02 02 00 00 ")).size() >= 1);
    EXPECT_TRUE(sent.filter(QRegularExpression("^0D 0A 02 02 01 00 ")).size() >= 1);
    // Both blocks came back in the chunks received.
    const QString all = received.join(' ');
    EXPECT_TRUE(all.contains(Hex(image.left(512))));
    EXPECT_TRUE(all.contains(Hex(image.mid(512))));
    // The password is checked on this machine and never goes on the line, nor into the trace.
    const QByteArray text = Read("read.pcap.serial.txt");
    EXPECT_FALSE(text.contains(password));
    EXPECT_FALSE(text.contains(Hex(password).toLatin1()));
}

} // namespace
} // namespace tolvane
