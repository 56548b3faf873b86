#pragma once

#include <QDir>
#include <QFile>

#include <sys/syscall.h>

#include <chrono>
#include <cstddef>
#include <thread>

namespace kelvarro::testing {

// True when the process is gone, or is a zombie waiting for whoever inherited it.
inline bool processIsDead(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// A kill sent to a process we do not wait for ourselves takes effect a moment later, on a busy
// machine many seconds later: only a process that outlives a minute counts as left running.
inline bool processEnds(qint64 pid)
{
    for (int i = 0; i < 6000 && !processIsDead(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return processIsDead(pid);
}

// Live processes whose command line contains `needle`; waits up to a minute for ones just killed.
inline QList<qint64> processesMentioning(const QByteArray& needle)
{
    QList<qint64> found;
    for (int i = 0; i < 6000; ++i) {
        found.clear();
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool isPid = false;
            const qint64 pid = entry.toLongLong(&isPid);
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
            if (isPid && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle) && !processIsDead(pid))
                found.append(pid);
        }
        if (found.isEmpty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return found;
}

// Whether thread `tid` of this process sleeps on a lock (a futex) lying inside the `size` bytes at
// `object`: that object's own lock, told by its address, not by how long the thread took.
inline bool threadWaitsForLockIn(qint64 tid, const void* object, std::size_t size)
{
    QFile syscall(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!syscall.open(QIODevice::ReadOnly))
        return false;
    // "202 0x55d0c3a1e910 0x80 …": the call's number, then its arguments; the futex's address first.
    const QList<QByteArray> fields = syscall.readAll().simplified().split(' ');
    bool numbered = false;
    bool addressed = false;
    if (fields.size() < 2 || fields[0].toLongLong(&numbered) != SYS_futex || !numbered)
        return false;
    const auto address = quintptr(fields[1].toULongLong(&addressed, 0));
    const auto start = reinterpret_cast<quintptr>(object);
    return addressed && address >= start && address < start + size;
}

} // namespace kelvarro::testing
