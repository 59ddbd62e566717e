#pragma once
// The read-back password: only a salted PBKDF2-HMAC-SHA256 hash of it is kept, in the user's
// settings file $XDG_CONFIG_HOME/Tolvane/upgrade.conf (mode 0600). This module alone knows the
// stored format; the command line and the upgrade window both go through it. The password
// itself is never stored, logged or printed.
#include <QString>
#include <stdexcept>

namespace tolvane {

// The settings file cannot be created or written; the text names it.
class PasswordStoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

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
    // std::invalid_argument on an empty password, PasswordStoreError when it cannot write.
    void Set(const QString &password);
    // Whether `password` is the one set; false when none is set. Compares in constant time.
    bool Matches(const QString &password) const;

  private:
    QString file_;
};

} // namespace tolvane
