/*
 * Keeps a running SHA-256 and byte count of content as it is sent, then compares both with the
 * recorded original. A digest can be rewound to a marked point, so bytes sent again after it are
 * not counted twice. The beginning of a file can also be fed in from disk in place of a transfer.
 * The error type at the end words the mismatch for the user.
 */
#include "services/SentContent.h"

#include "platform/FileSystemError.h"

#include <openssl/evp.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>

namespace kelvarro {
namespace {

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

Context newContext()
{
    Context context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed.");
    return context;
}

void copyContext(EVP_MD_CTX* to, const EVP_MD_CTX* from)
{
    if (EVP_MD_CTX_copy_ex(to, from) != 1)
        throw std::runtime_error("SHA-256 failed.");
}

} // namespace

// `running` takes the bytes; `start` holds the state that restart() returns to.
struct SentDigest::Contexts {
    Context running = newContext();
    Context start = newContext();
};

SentDigest::SentDigest() : contexts_(std::make_unique<Contexts>()) {}

SentDigest::~SentDigest() = default;

void SentDigest::update(const char* data, qsizetype size) noexcept
{
    // Called from inside the HTTP transfer, where nothing may be thrown: a failure makes the
    // bytes count as unknown, which matches no original.
    if (EVP_DigestUpdate(contexts_->running.get(), data, std::size_t(size)) != 1)
        failed_ = true;
    size_ += size;
}

// The first call only marks the present point; each later one goes back to it. With 100 bytes
// taken at the first call and 50 more since, the second returns the count from 150 to 100.
// `failed_` is not reset, so a digest that failed once never matches.
void SentDigest::restart()
{
    if (!started_) {
        copyContext(contexts_->start.get(), contexts_->running.get());
        startSize_ = size_;
        started_ = true;
        return;
    }
    copyContext(contexts_->running.get(), contexts_->start.get());
    size_ = startSize_;
}

QString SentDigest::sha256() const
{
    // Finalising ends a context, so a copy is finished and `running` can take further bytes.
    const Context copy = newContext();
    copyContext(copy.get(), contexts_->running.get());
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(copy.get(), digest.data(), &length) != 1)
        throw std::runtime_error("SHA-256 failed.");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest.data()), int(length)).toHex());
}

bool SentDigest::matches(const OriginalContent& original) const
{
    // The hash is computed only when the sizes agree; toHex() writes lowercase, so the original's
    // is lowered to compare.
    return !failed_ && size_ == original.byteSize && sha256() == original.sha256.toLower();
}

void digestFileStart(SentDigest& digest, const QString& file, qint64 length)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        throw FileSystemError(EIO, QStringLiteral("Could not open ") + file);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = length; left > 0;) {
        const qint64 read = input.read(block.data(), std::min<qint64>(left, block.size()));
        // Zero means the file ended before `length` bytes, which is an error just as a failed read
        // is.
        if (read <= 0)
            throw FileSystemError(EIO, QStringLiteral("Could not read ") + file);
        digest.update(block.constData(), qsizetype(read));
        left -= read;
    }
}

// message() reads the three other members, so they must be declared before `what_` in the class:
// members are initialised in declaration order.
ChangedArchiveCopyError::ChangedArchiveCopyError(QString file, QString service, std::optional<QString> item)
    : file_(QFileInfo(file).fileName()), service_(std::move(service)), item_(std::move(item)), what_(message().toUtf8())
{
}

QString ChangedArchiveCopyError::message() const
{
    QString text = QStringLiteral("The archive copy of ") + file_ +
                   QStringLiteral(" no longer matches its verified original; nothing was counted");
    if (item_)
        text += QStringLiteral(". ") + service_ + QStringLiteral(" keeps it as ") + *item_ +
                QStringLiteral(": remove it there");
    return text;
}

} // namespace kelvarro
