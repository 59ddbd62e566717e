#pragma once
// The read-back password: only a salted PBKDF2-HMAC-SHA256 hash of it is kept, in the user's
// settings file $XDG_CONFIG_HOME/Tolvane/upgrade.conf (mode 0600). This module alone knows the
// stored format; the command line and the upgrade window both go through it. The password
// itself is never stored, logged or printed.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include "problem/problem.h"

namespace tolvane {

// The most characters a password may have, as the window's prompt takes.
constexpr int kMaxPasswordCharacters = 255;

// Why typed password bytes cannot be a password (not UTF-8, too long); nullopt when they can.
std::optional<Problem> PasswordInputProblem(const QByteArray &typed);

class FlashPasswordStore {
  public:
    // The user's settings file (organisation "Tolvane", application "upgrade").
    FlashPasswordStore();
    // Another file; for tests and tools that keep their settings apart.
    explicit FlashPasswordStore(const QString &settingsFile);

    const QString &settingsFile() const { return file_; }

    // Whether a password has been set.
    bool IsSet() const;
    // Replaces the stored hash by one of `password` with a fresh salt. Throws
    // std::invalid_argument on an empty password, a Failure (FileFailed) when it cannot write.
    void Set(const QString &password);
    // Whether `password` is the one set; false when none is set. Compares in constant time.
    // Throws a Failure (FileFailed) when the stored iteration count is outside a sane range.
    bool Matches(const QString &password) const;
    // The settings file and its folder where others than the owner may write them (someone
    // could then put a hash of their own there); empty when both are private.
    QStringList WritableByOthers() const;

  private:
    QString file_;
};

} // namespace tolvane
