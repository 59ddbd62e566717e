#include "cli/fleet_run.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>

#include "cli/cli_runner.h"
#include "cli/fleet_desired_state.h"
#include "cli/table_to_upload.h"
#include "protocol/datagrams.h"
#include "platform/table_engine_adapter.h"
#include "platform/table_transfer_run.h"
#include "platform/udp_endpoint.h"

namespace tolvane::cli {

namespace {

// How long a write or a reboot waits for its acknowledgement, as the single commands do.
constexpr int kAnswerWaitMs = 2000;
// A transfer's last datagram may have been sent more than once, and the answers to its repeats
// may still come when the module's next transfer has begun with no rule that could tell them
// from its own first answer (a late last row of port 1 was taken as row 0 of port 2). For the
// engine's lifetime of a late answer, copies of the answer that ended a transfer are dropped.
// The next step's first answer differs in length, port selector or index; from a module that
// fills neither, an equal one is only delayed: it is asked for again and counts after that time.
constexpr qint64 kLateAnswerMs = 1000;

QString Q(const std::string &s) {
    return QString::fromStdString(s);
}

quint32 Ipv4Key(const QHostAddress &address) {
    bool ok = false;
    const quint32 value = address.toIPv4Address(&ok);
    return ok ? value : 0;
}

// What the module stores of a row: slave, register and type, bytes 3 to 7 of its frame.
Bytes StoredPart(const CommandRow &row, int port) {
    const Bytes frame = UploadFrame(row, PortSelectorOf(port));
    return Bytes(frame.begin() + 3, frame.begin() + 8);
}

// Why the rows read back differ from those sent; empty when they are the same.
QString Difference(const CommandTable &sent, const CommandTable &read, int port) {
    if (read.size() != sent.size())
        return QStringLiteral("读回 %1 行，上传了 %2 行。").arg(read.size()).arg(sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i)
        if (StoredPart(sent[i], port) != StoredPart(read[i], port))
            return QStringLiteral("第 %1 行不同：上传 %2/%3/%4，读回 %5/%6/%7。")
                .arg(i)
                .arg(Q(sent[i].slaveAddress), Q(sent[i].regAddress), Q(sent[i].regType),
                     Q(read[i].slaveAddress), Q(read[i].regAddress), Q(read[i].regType));
    return {};
}

} // namespace

class FleetRun::Module : public QObject {
  public:
    Module(FleetRun &owner, const FleetJob &job) : owner_(owner), job_(job) {
        const FleetRow &row = *job.row;
        for (int port = 1; port <= 2; ++port)
            if (job.download[static_cast<std::size_t>(port - 1)])
                steps_.push_back({Step::Download, port});
        for (int port = 1; port <= 2; ++port) {
            if (row.tables[static_cast<std::size_t>(port - 1)].empty())
                continue;
            steps_.push_back({Step::Upload, port});
            if (owner.options_.verify)
                steps_.push_back({Step::Verify, port});
        }
        if (job.write)
            steps_.push_back({Step::Write, 0});
        if (row.reboot)
            steps_.push_back({Step::Reboot, 0});
        answerTimer_.setSingleShot(true);
        connect(&answerTimer_, &QTimer::timeout, this, [this] {
            awaiting_ = DatagramKind::Ignored;
            endStep(kNoAnswer, QStringLiteral("已发送，但模块在 2 秒内没有应答。"));
        });
    }

    const FleetJob &job() const { return job_; }

    // Starts the first step from the event loop, never inside the caller's own call.
    void start() {
        QMetaObject::invokeMethod(
            this, [this] { beginStep(); }, Qt::QueuedConnection);
    }

    void onDatagram(const ReceivedDatagram &d) {
        if (!endingAnswer_.isEmpty() && d.data == endingAnswer_ &&
            sinceTransferEnd_.elapsed() < kLateAnswerMs)
            return;
        if (run_ && run_->running()) {
            lastAnswer_ = d.data;
            run_->onDatagram(d);
            return;
        }
        if (awaiting_ == DatagramKind::Ignored)
            return;
        const auto *data = reinterpret_cast<const std::uint8_t *>(d.data.constData());
        if (ClassifyDatagram(data, static_cast<std::size_t>(d.data.size()), {}) != awaiting_)
            return;
        const bool reboot = awaiting_ == DatagramKind::RebootAck;
        awaiting_ = DatagramKind::Ignored;
        answerTimer_.stop();
        endStep(kDone, reboot ? QStringLiteral("模块重启成功。") : QStringLiteral("接收成功。"));
    }

  private:
    enum class Step { Download, Upload, Verify, Write, Reboot };
    struct Planned {
        Step step;
        int port; // 1 or 2 for the table steps
    };

    QString stepName() const {
        const Planned &p = steps_[current_];
        switch (p.step) {
        case Step::Download:
            return QStringLiteral("download%1").arg(p.port);
        case Step::Upload:
            return QStringLiteral("table%1").arg(p.port);
        case Step::Verify:
            return QStringLiteral("verify%1").arg(p.port);
        case Step::Write:
            return QStringLiteral("write");
        case Step::Reboot:
            break;
        }
        return QStringLiteral("reboot");
    }

    void send(const Bytes &bytes) {
        // One binding serves every module: re-binding would drop what waits in the socket.
        UdpEndpoint &endpoint = owner_.endpoint_;
        if (endpoint.boundAddress() != job_.bindAddress)
            endpoint.RebindEndpoint(job_.bindAddress);
        endpoint.SendThroughBinding(job_.bindAddress, job_.ip, bytes);
    }

    void beginStep() {
        if (current_ >= steps_.size()) {
            owner_.finished(this, failed_, downloaded_);
            return;
        }
        clock_.start();
        const Planned p = steps_[current_];
        try {
            switch (p.step) {
            case Step::Upload:
                if (moduleHoldsTable(p.port)) {
                    held_[static_cast<std::size_t>(p.port - 1)] = true;
                    endStep(kDone, QStringLiteral("没有改变。"), true);
                    break;
                }
                changed_ = true;
                startTransfer(p);
                break;
            case Step::Verify:
                // The read that found the table unchanged is its check: nothing was sent since.
                if (held_[static_cast<std::size_t>(p.port - 1)]) {
                    endStep(kDone, QStringLiteral("读回的指令表与计划的一致。"));
                    break;
                }
                startTransfer(p);
                break;
            case Step::Download:
                startTransfer(p);
                break;
            case Step::Write:
                if (job_.holdsWrite) {
                    endStep(kDone, QStringLiteral("没有改变。"), true);
                    break;
                }
                changed_ = true;
                awaiting_ = DatagramKind::ReceiveSuccess;
                answerTimer_.start(kAnswerWaitMs);
                send(Bytes(job_.write->bytes.begin(), job_.write->bytes.end()));
                break;
            case Step::Reboot:
                if (job_.rebootOnlyAfterChange && !changed_) {
                    endStep(kDone, QStringLiteral("没有改变，不重启。"), true);
                    break;
                }
                awaiting_ = DatagramKind::RebootAck;
                answerTimer_.start(kAnswerWaitMs);
                send(RebootRequest());
                break;
            }
        } catch (const std::exception &e) {
            awaiting_ = DatagramKind::Ignored;
            answerTimer_.stop();
            if (run_)
                run_->stop();
            endStep(kFailed, QString::fromUtf8(e.what()));
        }
    }

    void startTransfer(const Planned &p) {
        const CommandTable &table = job_.row->tableRows[static_cast<std::size_t>(p.port - 1)];
        tick_ = std::make_unique<QTimer>();
        const bool up = p.step == Step::Upload;
        tick_->setInterval(static_cast<int>((up ? kUploadTick : kDownloadTick).count() / 1000));
        run_ = std::make_unique<TableTransferRun>(tick_.get());
        connect(run_.get(), &TableTransferRun::ended, this, [this, p](const TransferStep &step) {
            if (step.end != TransferEnd::Succeeded) {
                endStep(kBadInput, Q(step.message));
                return;
            }
            if (p.step == Step::Upload) {
                endStep(kDone, QStringLiteral("数据上传成功。"));
                return;
            }
            if (p.step == Step::Download) {
                downloaded_[static_cast<std::size_t>(p.port - 1)] = read_;
                endStep(kDone, QStringLiteral("数据下载成功。"));
                return;
            }
            const QString difference = Difference(
                job_.row->tableRows[static_cast<std::size_t>(p.port - 1)], read_, p.port);
            endStep(difference.isEmpty() ? kDone : kFailed,
                    difference.isEmpty() ? QStringLiteral("读回的指令表与上传的一致。")
                                         : difference);
        });
        connect(run_.get(), &TableTransferRun::failed, this,
                [this](const QString &reason) { endStep(kFailed, reason); });
        connect(run_.get(), &TableTransferRun::stalled, this,
                [this](const QString &message) { endStep(kNoAnswer, message); });
        const TableTransferRun::Options options{owner_.options_.pace, owner_.options_.stallSeconds};
        if (up) {
            upload_.start(p.port, owner_.options_.pace);
            run_->start(UploadEngine(upload_, table), job_.ip, options,
                        [this](const TransferStep &step) {
                            if (!step.send.empty())
                                send(step.send);
                        });
            return;
        }
        const std::size_t rows =
            p.step == Step::Download
                ? static_cast<std::size_t>(*job_.download[static_cast<std::size_t>(p.port - 1)])
                : table.size();
        countText_ = std::to_string(rows);
        read_.clear();
        if (download_.start(p.port, countText_, owner_.options_.pace) !=
            TableDownload::Start::Started)
            throw Failure(ProblemKind::InvalidInput, TooManyRowsToDownload(rows));
        run_->start(DownloadEngine(download_, [this] { return countText_; }), job_.ip, options,
                    [this](const TransferStep &step) {
                        if (step.row)
                            read_.push_back(*step.row);
                        if (!step.send.empty())
                            send(step.send);
                    });
    }

    // Whether the rows read from a port before anything else are the plan's table for it, as the
    // module keeps rows; false when the port was not read (its command count already differs).
    bool moduleHoldsTable(int port) const {
        const auto p = static_cast<std::size_t>(port - 1);
        return job_.download[p] &&
               TableDifferencesOnModule(downloaded_[p], job_.row->tableRows[p], port).empty();
    }

    // Records the step; the next one (or the module's end) follows from the event loop, so a
    // transfer run is never destroyed inside its own signal.
    void endStep(int code, const QString &message, bool unchanged = false) {
        owner_.results_.push_back({job_.mac.toStdString(), job_.ip.text(), stepName().toStdString(),
                                   code, message.toStdString(),
                                   static_cast<double>(clock_.nsecsElapsed()) / 1e9, unchanged});
        if (code != kDone) {
            failed_ = true;
            current_ = steps_.size(); // the module's later steps would build on this one
        } else {
            ++current_;
        }
        if (run_) {
            endingAnswer_ = lastAnswer_;
            sinceTransferEnd_.start();
        }
        QMetaObject::invokeMethod(
            this,
            [this] {
                run_.reset();
                tick_.reset();
                beginStep();
            },
            Qt::QueuedConnection);
    }

    FleetRun &owner_;
    const FleetJob &job_;
    std::vector<Planned> steps_;
    std::size_t current_ = 0;
    bool failed_ = false;
    bool changed_ = false;       // a table or a block has been sent to the module
    std::array<bool, 2> held_{}; // the port already held the plan's table: not uploaded
    QElapsedTimer clock_;
    std::unique_ptr<QTimer> tick_;
    std::unique_ptr<TableTransferRun> run_;
    TableUpload upload_;
    TableDownload download_;
    std::string countText_;
    CommandTable read_;
    DownloadedTables downloaded_;
    QTimer answerTimer_;
    QByteArray lastAnswer_;          // the latest datagram handed to the running transfer
    QByteArray endingAnswer_;        // the one that ended the last transfer
    QElapsedTimer sinceTransferEnd_; // since then
    DatagramKind awaiting_ = DatagramKind::Ignored;
};

FleetRun::FleetRun(UdpEndpoint &endpoint, std::vector<FleetJob> jobs, Options options,
                   std::function<void(int, int, int)> progress)
    : endpoint_(endpoint), jobs_(std::move(jobs)), options_(options),
      progress_(std::move(progress)) {}

FleetRun::~FleetRun() = default;

std::vector<FleetStepResult> FleetRun::run() {
    if (jobs_.empty())
        return {};
    QEventLoop loop;
    allDone_ = [&loop] { loop.quit(); };
    startNext();
    loop.exec();
    allDone_ = nullptr;
    return results_;
}

void FleetRun::startNext() {
    while (static_cast<int>(active_.size()) < options_.jobs && next_ < jobs_.size()) {
        const FleetJob &job = jobs_[next_++];
        auto module = std::make_unique<Module>(*this, job);
        Module *raw = module.get();
        active_[Ipv4Key(QHostAddress(job.ip.value()))] = std::move(module);
        raw->start();
    }
}

void FleetRun::finished(Module *module, bool failed, const DownloadedTables &downloaded) {
    if (moduleDone_) {
        const std::size_t before = results_.size();
        moduleDone_(module->job(), downloaded, failed, results_);
        for (std::size_t i = before; i < results_.size(); ++i)
            failed = failed || results_[i].code != kDone;
    }
    for (auto it = active_.begin(); it != active_.end(); ++it) {
        if (it->second.get() != module)
            continue;
        retired_.push_back(std::move(it->second));
        active_.erase(it);
        break;
    }
    ++done_;
    failed_ += failed ? 1 : 0;
    if (progress_)
        progress_(done_, static_cast<int>(jobs_.size()), failed_);
    startNext();
    if (active_.empty() && next_ >= jobs_.size() && allDone_)
        allDone_();
}

void FleetRun::stop() {
    next_ = jobs_.size();
    for (auto &[key, module] : active_)
        retired_.push_back(std::move(module));
    active_.clear();
    if (allDone_)
        allDone_();
}

void FleetRun::onDatagram(const ReceivedDatagram &datagram) {
    const auto it = active_.find(Ipv4Key(datagram.sender));
    if (it != active_.end())
        it->second->onDatagram(datagram);
}

} // namespace tolvane::cli
