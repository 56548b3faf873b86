// kelvarro-files-bench hash FILE          prints the hash and the seconds it took
// kelvarro-files-bench copy SOURCE DEST   copies with verification; prints the hash and the seconds
// kelvarro-files-bench peak SOURCE DEST   hashes SOURCE and copies it to DEST in a child process;
//                                         prints the child's peak resident memory in KiB

#include "engine/FileServices.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvarro;

namespace {

int timed(const std::function<QString()>& operation)
{
    const auto start = std::chrono::steady_clock::now();
    const QString hash = operation();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%s %.6f\n", qPrintable(hash), elapsed.count());
    return 0;
}

int peakOfChild(const QString& source, const QString& destination)
{
    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        try {
            FileHasher::sha256(source);
            AtomicFileTransfer::copyAndVerify(source, destination, std::nullopt);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const char* mode = argv[1];
    const QString first = QString::fromLocal8Bit(argv[2]);
    const QString second = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    try {
        if (std::strcmp(mode, "hash") == 0)
            return timed([&] { return FileHasher::sha256(first); });
        if (std::strcmp(mode, "copy") == 0 && argc > 3)
            return timed([&] { return AtomicFileTransfer::copyAndVerify(first, second, std::nullopt); });
        if (std::strcmp(mode, "peak") == 0 && argc > 3)
            return peakOfChild(first, second);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 2;
}
