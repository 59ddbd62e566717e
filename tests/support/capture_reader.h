#pragma once
// A trace capture read back with libpcap, its IPv4 and UDP headers taken apart here rather
// than by the writer's code.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <vector>

namespace tolvane::testing {

struct CapturedPacket {
    qint64 micros = 0; // time stamp, microseconds since the epoch
    QByteArray ip;     // the whole packet as recorded
    QString from, to;
    int fromPort = 0, toPort = 0;
    QByteArray payload;
};

inline int U16At(const QByteArray &bytes, int at) {
    return quint8(bytes[at]) << 8 | quint8(bytes[at + 1]);
}

// The one's-complement sum over a header that carries its checksum: 0xFFFF when it is right.
inline int Ipv4HeaderSum(const QByteArray &ip) {
    quint32 sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum += static_cast<quint32>(U16At(ip, i));
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<int>(sum);
}

inline QString AddressAt(const QByteArray &ip, int at) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(quint8(ip[at]))
        .arg(quint8(ip[at + 1]))
        .arg(quint8(ip[at + 2]))
        .arg(quint8(ip[at + 3]));
}

// Every packet of `file`; `linkType` gets the capture's link type.
inline std::vector<CapturedPacket> ReadCapture(const QString &file, int *linkType = nullptr) {
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t *capture = pcap_open_offline(QFile::encodeName(file).constData(), error);
    EXPECT_NE(capture, nullptr) << error;
    std::vector<CapturedPacket> packets;
    if (!capture)
        return packets;
    if (linkType)
        *linkType = pcap_datalink(capture);
    pcap_pkthdr *header = nullptr;
    const u_char *data = nullptr;
    while (pcap_next_ex(capture, &header, &data) == 1) {
        CapturedPacket p;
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

} // namespace tolvane::testing
