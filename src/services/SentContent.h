#pragma once

#include "platform/UserFacingError.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace kelvarro {

// What an archive copy held when it was verified: the original's SHA-256 (lower-case hex) and
// size. An upload counts only when the bytes it read to send equal them.
struct OriginalContent {
    QString sha256;
    qint64 byteSize = 0;
};

// The SHA-256 and number of the bytes an upload read from a file to send them, fed by the HTTP
// client as it reads. Bytes fed before the first send (the part of a resumed upload sent by an
// earlier attempt) are the start of every send: a body sent again is counted once.
class SentDigest {
public:
    SentDigest();
    ~SentDigest();
    SentDigest(const SentDigest&) = delete;
    SentDigest& operator=(const SentDigest&) = delete;

    void update(const char* data, qsizetype size) noexcept;
    // Called as a send begins reading: the first time keeps what was fed so far as every send's
    // start, later times go back to it.
    void restart();

    qint64 size() const { return size_; }
    // Lower-case hex of what was fed so far.
    QString sha256() const;
    bool matches(const OriginalContent& original) const;

private:
    struct Contexts;
    std::unique_ptr<Contexts> contexts_;
    qint64 size_ = 0;
    qint64 startSize_ = 0;
    bool started_ = false;
    bool failed_ = false;
};

// Feeds `digest` the first `length` bytes of `file`: the part of a resumed upload that an earlier
// attempt sent. Throws FileSystemError.
void digestFileStart(SentDigest& digest, const QString& file, qint64 length);

// The bytes an upload read from the archive copy were not those verified. `item` is what the
// provider made of them anyway (its address), for the user to remove.
class ChangedArchiveCopyError final : public UserFacingError {
public:
    ChangedArchiveCopyError(QString file, QString service, std::optional<QString> item = std::nullopt);

    const std::optional<QString>& item() const { return item_; }
    QString message() const override;
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString file_;
    QString service_;
    std::optional<QString> item_;
    QByteArray what_;
};

} // namespace kelvarro
