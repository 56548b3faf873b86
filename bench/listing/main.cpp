// kelvarro-listing-bench HOME SERIAL FOLDER   lists FOLDER on the phone through the adb found
//                                             below HOME; prints the file count and the seconds

#include "android/ADBAdapter.h"

#include <chrono>
#include <cstdio>
#include <exception>

using namespace kelvarro;

// Errors go to stderr, so stdout holds nothing but the result line. The exit status is 2 for a
// wrong argument count, 1 when adb is missing or an exception is caught.
int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: kelvarro-listing-bench HOME SERIAL FOLDER\n");
        return 2;
    }
    try {
        const FileManager files(QString::fromLocal8Bit(argv[1]));
        const std::unique_ptr<ADBAdapter> adapter = ADBAdapter::create(files);
        if (!adapter) {
            std::fprintf(stderr, "no adb below %s\n", argv[1]);
            return 1;
        }
        // The clock starts once adb has been found, so the figure covers the scan alone. A steady
        // clock keeps changes of the system time out of it.
        const auto start = std::chrono::steady_clock::now();
        const AndroidListing listing =
            adapter->scan(QString::fromLocal8Bit(argv[2]), {QString::fromLocal8Bit(argv[3])});
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::printf("%zu %.6f\n", listing.files.size(), elapsed.count());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "listing failed: %s\n", error.what());
        return 1;
    }
}
