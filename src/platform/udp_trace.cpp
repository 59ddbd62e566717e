#include "udp_trace.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <pcap/pcap.h>
#include <unistd.h>
#include <vector>

#include "paramfile/output_file_check.h"
#include "platform/serial_trace.h"
#include "platform/trace_file.h"

namespace tolvane {

namespace {

constexpr int kIpHeaderBytes = 20;
constexpr int kUdpHeaderBytes = 8;
constexpr int kProtocolUdp = 17;
// Larger than any datagram the tool or a module sends, so nothing is cut.
constexpr int kSnapLength = 65535;

void Put16(std::uint8_t *at, unsigned value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

void Put32(std::uint8_t *at, quint32 value) {
    Put16(at, value >> 16);
    Put16(at + 2, value & 0xFFFF);
}

// The one's-complement sum of the header's 16-bit words, complemented.
unsigned HeaderChecksum(const std::uint8_t *header) {
    quint32 sum = 0;
    for (int i = 0; i < kIpHeaderBytes; i += 2)
        sum += static_cast<quint32>(header[i] << 8 | header[i + 1]);
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return ~sum & 0xFFFF;
}

// An address the trace can carry; anything else (none, IPv6) shows as 0.0.0.0.
quint32 Ipv4Of(const QHostAddress &address) {
    bool ok = false;
    const quint32 value = address.toIPv4Address(&ok);
    return ok ? value : 0;
}

} // namespace

struct UdpTrace::Recorder {
    pcap_t *format = nullptr;
    pcap_dumper_t *file = nullptr;
    quint16 identification = 0;
};

UdpTrace::Recorder *UdpTrace::recorder_ = nullptr;

void UdpTrace::Start(const QString &path) {
    Stop();
    // Opened by us, not by libpcap's fopen, which would block on a FIFO and empty any file.
    const int fd = OpenTraceFile(path, true);
    FILE *stream = ::fdopen(fd, "wb");
    if (!stream) {
        const int errnum = errno;
        ::close(fd);
        throw TraceFileError(path, errnum);
    }
    // Raw IPv4 packets, no link layer: what the made-up headers describe.
    pcap_t *format = pcap_open_dead(DLT_RAW, kSnapLength);
    if (!format) {
        std::fclose(stream);
        throw TraceFileError(path, ENOMEM);
    }
    // libpcap names neither the file nor the reason as plainly as errno does.
    errno = 0;
    pcap_dumper_t *file = pcap_dump_fopen(format, stream);
    if (!file) {
        const int errnum = errno;
        const QString reason =
            errnum != 0 ? QString() : QString::fromLocal8Bit(pcap_geterr(format));
        pcap_close(format);
        std::fclose(stream);
        throw TraceFileError(path, errnum, reason);
    }
    pcap_dump_flush(file);
    recorder_ = new Recorder{format, file};
}

void CheckTraceFiles(const QString &captureFile) {
    for (const QString &path : {captureFile, SerialTracePath(captureFile)})
        if (const auto problem = OutputFileProblem(QFile::encodeName(path).toStdString()))
            throw Failure(problem->kind, QStringLiteral("无法写入跟踪文件 %1：%2")
                                             .arg(path, QString::fromStdString(problem->text))
                                             .toStdString());
}

void UdpTrace::Stop() {
    if (!recorder_)
        return;
    pcap_dump_close(recorder_->file);
    pcap_close(recorder_->format);
    delete recorder_;
    recorder_ = nullptr;
}

void UdpTrace::Write(const QHostAddress &from, quint16 fromPort, const QHostAddress &to,
                     quint16 toPort, const QByteArray &payload) {
    const int headers = kIpHeaderBytes + kUdpHeaderBytes;
    const int size = std::min<int>(static_cast<int>(payload.size()), kSnapLength - headers);
    std::vector<std::uint8_t> packet(static_cast<std::size_t>(headers + size));
    std::uint8_t *ip = packet.data();
    ip[0] = 0x45; // version 4, header of five 32-bit words
    Put16(ip + 2, static_cast<unsigned>(headers + size));
    Put16(ip + 4, ++recorder_->identification);
    ip[8] = 64; // time to live
    ip[9] = kProtocolUdp;
    Put32(ip + 12, Ipv4Of(from));
    Put32(ip + 16, Ipv4Of(to));
    Put16(ip + 10, HeaderChecksum(ip));
    std::uint8_t *udp = ip + kIpHeaderBytes;
    Put16(udp, fromPort);
    Put16(udp + 2, toPort);
    Put16(udp + 4, static_cast<unsigned>(kUdpHeaderBytes + size));
    // UDP checksum 0: not computed, which IPv4 allows.
    std::memcpy(udp + kUdpHeaderBytes, payload.constData(), static_cast<std::size_t>(size));

    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    pcap_pkthdr header{};
    header.ts.tv_sec = static_cast<time_t>(micros / 1'000'000);
    header.ts.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
    header.caplen = static_cast<bpf_u_int32>(headers + size);
    header.len = header.caplen;
    pcap_dump(reinterpret_cast<u_char *>(recorder_->file), &header, packet.data());
    // A trace is for when things go wrong: what was recorded must survive a crash or a kill.
    pcap_dump_flush(recorder_->file);
}

} // namespace tolvane
