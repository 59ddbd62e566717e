/*
 * Keeps a read-back password as a salted PBKDF2-SHA256 hash in an INI file and checks entries
 * against it. Set first makes sure the file exists with owner-only mode. It then writes the
 * algorithm name, the iteration count, a fresh 16-byte salt and the 32-byte derived key, the last
 * two base64-encoded. Matches derives again with the stored salt and count and compares the
 * results. IsSet, Matches and WritableByOthers only read the file. PasswordInputProblem checks
 * typed bytes before they are used as a password.
 */
#include "flash_password.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

// The stored format. Changing the iteration count or the algorithm needs a new algorithm name
// here, so that hashes already stored stay readable.
const char kAlgorithmKey[] = "readback/algorithm";
const char kIterationsKey[] = "readback/iterations";
const char kSaltKey[] = "readback/salt";
const char kHashKey[] = "readback/hash";
const char kAlgorithm[] = "pbkdf2-sha256";
constexpr int kIterations = 120000;
// What a stored count may be: a tampered file must not keep a check busy for minutes.
constexpr int kMinIterations = 10000;
constexpr int kMaxIterations = 2000000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

// Derives kHashBytes (32) bytes from the password's UTF-8 bytes; Set and Matches agree only when
// both use the same salt and count.
QByteArray Derive(const QString &password, const QByteArray &salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              iterations, kHashBytes);
}

// Visits every byte and ORs the XORs together, so the loop's time does not depend on where the
// first difference lies; only unequal lengths return early.
bool ConstantTimeEqual(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// The file exists with mode 0600 before QSettings puts anything into it; QSettings keeps the
// mode of a file it replaces.
void CreatePrivateFile(const QString &file) {
    const QString dir = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(dir))
        throw Failure(ProblemKind::FileFailed,
                      QStringLiteral("无法创建设置目录 %1。").arg(dir).toStdString());
    const QByteArray path = QFile::encodeName(file);
    // Without O_TRUNC an existing file keeps its contents; the 0600 given here applies only when
    // the file is created, hence the fchmod below.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Failure(ProblemKind::FileFailed, QStringLiteral("无法创建设置文件 %1：%2")
                                                   .arg(file, qt_error_string(errno))
                                                   .toStdString());
    // Forces owner-only mode also on a file that already existed with wider permissions.
    const bool privateMode = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!privateMode)
        throw Failure(
            ProblemKind::FileFailed,
            QStringLiteral("无法把设置文件 %1 设为仅本人可读写。").arg(file).toStdString());
}

} // namespace

FlashPasswordStore::FlashPasswordStore()
    : FlashPasswordStore(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/Tolvane/upgrade.conf")) {}

FlashPasswordStore::FlashPasswordStore(const QString &settingsFile) : file_(settingsFile) {}

bool FlashPasswordStore::IsSet() const {
    if (!QFileInfo::exists(file_))
        return false;
    const QSettings settings(file_, QSettings::IniFormat);
    return settings.value(kAlgorithmKey).toString() == QLatin1String(kAlgorithm) &&
           !settings.value(kHashKey).toByteArray().isEmpty();
}

void FlashPasswordStore::Set(const QString &password) {
    if (password.isEmpty())
        throw std::invalid_argument("上传密码不能为空。");
    CreatePrivateFile(file_);
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    // A fresh salt on each Set, so the same password set twice is stored as different hashes.
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    QSettings settings(file_, QSettings::IniFormat);
    settings.setValue(kAlgorithmKey, QString::fromLatin1(kAlgorithm));
    settings.setValue(kIterationsKey, kIterations);
    settings.setValue(kSaltKey, QString::fromLatin1(salt.toBase64()));
    settings.setValue(kHashKey,
                      QString::fromLatin1(Derive(password, salt, kIterations).toBase64()));
    // Writes at once so a write error shows in status() and becomes a Failure here.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw Failure(ProblemKind::FileFailed,
                      QStringLiteral("无法写入设置文件 %1。").arg(file_).toStdString());
}

bool FlashPasswordStore::Matches(const QString &password) const {
    if (!IsSet())
        return false;
    const QSettings settings(file_, QSettings::IniFormat);
    const QString countText = settings.value(kIterationsKey).toString();
    bool isNumber = false;
    // Read as text and parsed, so a missing or non-numeric count fails isNumber and throws below,
    // just as an out-of-range count does.
    const qlonglong iterations = countText.toLongLong(&isNumber);
    if (!isNumber || iterations < kMinIterations || iterations > kMaxIterations)
        throw Failure(
            ProblemKind::FileFailed,
            QStringLiteral("设置文件 %1 中的迭代次数 “%2” 不在 %3 到 %4 之间，文件可能被改动过。"
                           "请用 tolvane-cli flash-password 重新设置上传密码。")
                .arg(file_, countText)
                .arg(kMinIterations)
                .arg(kMaxIterations)
                .toStdString());
    const QByteArray salt = QByteArray::fromBase64(settings.value(kSaltKey).toByteArray());
    const QByteArray stored = QByteArray::fromBase64(settings.value(kHashKey).toByteArray());
    // A salt that decodes to nothing or a hash of the wrong length counts as no match rather than
    // an error.
    if (salt.isEmpty() || stored.size() != kHashBytes)
        return false;
    return ConstantTimeEqual(Derive(password, salt, static_cast<int>(iterations)), stored);
}

QStringList FlashPasswordStore::WritableByOthers() const {
    QStringList loose;
    // Checks the file and then its folder; either one that group or others may write to is listed.
    // A path that stat cannot reach is skipped.
    for (const QString &path : {file_, QFileInfo(file_).absolutePath()}) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 &&
            (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            loose << path;
    }
    return loose;
}

std::optional<Problem> PasswordInputProblem(const QByteArray &typed) {
    // Decoding is checked first, so invalid UTF-8 is rejected rather than replaced.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(typed);
    if (decoder.hasError())
        return Problem{ProblemKind::InvalidInput, "密码不是有效的 UTF-8 文本。"};
    // Counts code points, so a character outside the Basic Multilingual Plane counts once, not as
    // two UTF-16 units.
    if (text.toUcs4().size() > kMaxPasswordCharacters)
        return Problem{ProblemKind::InvalidInput,
                       "密码最长 " + std::to_string(kMaxPasswordCharacters) + " 个字符。"};
    return std::nullopt;
}

} // namespace tolvane
